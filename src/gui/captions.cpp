#include "gui/captions.h"

#include <cstring>

namespace kx {
namespace {

struct Caption {
    const char* key;
    const char* text;
};

// English placeholders; one place to swap for the text table later.
constexpr Caption kCaptions[] = {
    {"Label_GEN_RPM", "RPM"},
    {"Label_GEN_Pressure", "Pressure"},
    {"Label_GEN_PressureVap", "Reducer"},
    {"Label_GEN_PressureCollector", "Manifold"},
    {"Label_GEN_PressureDifferent", "Differential"},
    {"Label_GEN_Temp", "Temperature"},
    {"Label_GEN_TempVap", "Reducer temp."},
    {"Label_GEN_TempGas", "Gas temp."},
    {"Label_GEN_TempInside", "Inside temp."},
    {"Label_GEN_Power", "Battery"},
    {"Label_GEN_Liambda", "Lambda"},
    {"Label_GEN_PETROL", "Petrol"},
    {"Label_GEN_GAS", "Gas"},
    {"Button_WorkMode", "Mode"},
    {"Panel_WorkMode_Automat", "Automatic"},
    {"Panel_ConnectStatus_Not_Connect", "Not connected"},
    {"Panel_GEN_ACB", "Autocalibration"},
    {"Button_CLB", "Diagram"},
    {"Button_CFG", "Config"},
    {"Button_TAB", "MAP (rpm)"},
    {"Button_OSC", "Oscilloscope"},
    {"Button_ERR", "Errors"},
    {"Button_OBD", "OBD"},
    {"Menu_File", "File"},
    {"Menu_File_Exit", "Exit"},
    {"Menu_Connect", "Connection"},
    {"Menu_Connect_Auto", "Automatic search"},
    {"Search_Port", "Searching for the controller"},
};

}  // namespace

QString captionOf(const char* key) {
    for (const auto& caption : kCaptions) {
        if (std::strcmp(caption.key, key) == 0) {
            return QString::fromUtf8(caption.text);
        }
    }
    return QString::fromUtf8(key);
}

}  // namespace kx
