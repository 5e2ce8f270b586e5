#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/port_catalogue.h"

namespace kx::test {
namespace {

class FixedPorts : public PortLister {
public:
    explicit FixedPorts(std::vector<std::string> p) : ports(std::move(p)) {}
    std::vector<std::string> systemPorts() override { return ports; }
    std::vector<std::string> ports;
};

// The system's ports in their order, each name once, at most 20, then the simulator.
TEST(PortCatalogue, ListsEachSystemPortOnceThenTheSimulator) {
    struct Case {
        const char* name;
        std::vector<std::string> system;
        std::vector<std::string> listed;
    };
    std::vector<std::string> many;
    for (int i = 1; i <= 25; ++i) {
        many.push_back("COM" + std::to_string(i));
    }
    std::vector<std::string> manyListed(many.begin(), many.begin() + 20);
    manyListed.emplace_back(SimulatorPortName);
    // Duplicates ahead of the twentieth port must not push real ports out.
    std::vector<std::string> doubled{"COM1", "COM1", "com1"};
    doubled.insert(doubled.end(), many.begin() + 1, many.end());
    const std::vector<Case> cases{
        {"none", {}, {SimulatorPortName}},
        {"one", {"ttyUSB0"}, {"ttyUSB0", SimulatorPortName}},
        {"listed twice", {"ttyUSB0", "ttyS0", "ttyUSB0"}, {"ttyUSB0", "ttyS0", SimulatorPortName}},
        {"case differs", {"COM3", "com3"}, {"COM3", SimulatorPortName}},
        {"more than twenty", many, manyListed},
        {"doubles before the twentieth", doubled, manyListed},
    };
    for (const auto& c : cases) {
        FixedPorts lister(c.system);
        PortCatalogue catalogue(&lister);
        EXPECT_EQ(catalogue.RefreshPortList(), c.listed) << c.name;
    }
}

TEST(PortCatalogue, WithoutASystemListOnlyTheSimulatorAndExistingPathsCount) {
    PortCatalogue catalogue(nullptr);
    EXPECT_EQ(catalogue.RefreshPortList(), std::vector<std::string>{SimulatorPortName});
    EXPECT_TRUE(catalogue.PortListed("simulator"));
    EXPECT_FALSE(catalogue.PortListed("COM7"));
    EXPECT_TRUE(catalogue.PortListed("/dev/null"));  // a device path the list misses
}

}  // namespace
}  // namespace kx::test
