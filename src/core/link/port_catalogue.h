#pragma once

#include <string>
#include <vector>

#include "link/port_lister.h"

namespace kx {

// The ports a user can pick: the system's (at most 20), then the simulator.
class PortCatalogue {
public:
    explicit PortCatalogue(PortLister* lister) : lister_(lister) {}

    std::vector<std::string> RefreshPortList();
    // Listed now; the configured port counts as listed when it names a device the system list
    // misses (pseudo-terminals).
    bool PortListed(const std::string& name);

private:
    PortLister* lister_;
    std::vector<std::string> ports_;
};

}  // namespace kx
