#include "shell/settings.h"

namespace kx {
namespace {

// Service-mode access codes. They only switch on the diagnostic views and the fault log, never
// any access to the controller; they are never echoed anywhere.
constexpr const char* ServiceCodeFull = "QW7391";
constexpr const char* ServiceCodeFaults = "QW7391_Faults";
constexpr const char* ServiceCodeFaultsView = "QW7391_Faults_View";

}  // namespace

bool Settings_Class::applyServiceCode(const std::string& code) {
    if (code == ServiceCodeFull) {
        ShowExchange = true;
        LogExchangeFaults = true;
        return true;
    }
    if (code == ServiceCodeFaults || code == ServiceCodeFaultsView) {
        LogExchangeFaults = true;
        return true;
    }
    return false;
}

bool isFaultViewCode(const std::string& code) { return code == ServiceCodeFaultsView; }

}  // namespace kx
