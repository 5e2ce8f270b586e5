#include "link/port_catalogue.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "shell/program_paths.h"

namespace kx {

std::vector<std::string> PortCatalogue::RefreshPortList() {
    const std::int64_t now = clock_.nowMs();
    if (listed_ && now >= checkedAtMs_ && now - checkedAtMs_ < RefreshIntervalMs) {
        return ports_;
    }
    checkedAtMs_ = now;
    // Asked before the listing, so that a change during it is seen at the next refresh.
    const bool mayHaveChanged = lister_ != nullptr && lister_->devicesMayHaveChanged();
    if (listed_ && !mayHaveChanged) {
        return ports_;
    }
    listed_ = true;
    ports_.clear();
    if (lister_ != nullptr) {
        // A device the system enumerates twice is one port: one place in the list, one turn of
        // the search.
        for (const auto& name : lister_->systemPorts()) {
            const bool known = std::any_of(ports_.begin(), ports_.end(), [&](const std::string& p) {
                return equalsIgnoreCase(p, name);
            });
            if (!known && ports_.size() < 20) {
                ports_.push_back(name);
            }
        }
    }
    ports_.emplace_back(SimulatorPortName);
    return ports_;
}

bool PortCatalogue::PortListed(const std::string& name) {
    RefreshPortList();
    const bool listed = std::any_of(ports_.begin(), ports_.end(), [&](const std::string& p) {
        return equalsIgnoreCase(p, name);
    });
    if (listed) {
        return true;
    }
    // Pseudo-terminals and some virtual ports are missing from the system's list; a configured
    // path to an existing device still counts. The reopening of a lost port asks at every tick
    // of the sending timer: the device is looked at at the list's pace.
    if (name.find('/') == std::string::npos) {
        return false;
    }
    const std::int64_t now = clock_.nowMs();
    if (name != pathAsked_ || now < pathCheckedAtMs_ || now - pathCheckedAtMs_ >= RefreshIntervalMs) {
        std::error_code ec;
        pathAsked_ = name;
        pathCheckedAtMs_ = now;
        pathExists_ = std::filesystem::exists(name, ec);
    }
    return pathExists_;
}

}  // namespace kx
