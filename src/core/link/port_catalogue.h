#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/port_lister.h"
#include "shell/timer.h"

namespace kx {

// The ports a user can pick: the system's (at most 20), then the simulator.
//
// Asking the system for its ports is costly (thousands of file operations on Linux), and the
// menu, the search, the reopening of a lost port and the command line all ask for them. So the
// catalogue keeps one list that every caller reads: it is read again at most once a second, and
// then only when the system's devices may have changed. A device path the list misses is looked
// at once a second too.
class PortCatalogue {
public:
    static constexpr std::int64_t RefreshIntervalMs = 1000;

    PortCatalogue(PortLister* lister, const TimerHost& clock) : lister_(lister), clock_(clock) {}

    // The list, read again from the system when it is due.
    std::vector<std::string> RefreshPortList();
    // Listed now; the configured port counts as listed when it names a device the system list
    // misses (pseudo-terminals).
    bool PortListed(const std::string& name);

private:
    PortLister* lister_;
    const TimerHost& clock_;
    std::vector<std::string> ports_;
    bool listed_ = false;
    std::int64_t checkedAtMs_ = 0;
    // The last device path asked for that the list misses, and whether it existed.
    std::string pathAsked_;
    bool pathExists_ = false;
    std::int64_t pathCheckedAtMs_ = 0;
};

}  // namespace kx
