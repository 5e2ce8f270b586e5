#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/port_catalogue.h"
#include "support/temp_dir.h"
#include "support/virtual_timer_host.h"

namespace kx::test {
namespace {

class FixedPorts : public PortLister {
public:
    explicit FixedPorts(std::vector<std::string> p) : ports(std::move(p)) {}
    std::vector<std::string> systemPorts() override {
        ++listings;
        return ports;
    }
    bool devicesMayHaveChanged() override {
        ++probes;
        const bool answer = changed;
        changed = !watched;
        return answer;
    }
    std::vector<std::string> ports;
    int listings = 0;
    int probes = 0;
    // A lister that watches its device folder says "changed" only once per change; one that
    // cannot watch says it every time.
    bool watched = false;
    bool changed = true;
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
        VirtualTimerHost host;
        FixedPorts lister(c.system);
        PortCatalogue catalogue(&lister, host);
        EXPECT_EQ(catalogue.RefreshPortList(), c.listed) << c.name;
    }
}

TEST(PortCatalogue, WithoutASystemListOnlyTheSimulatorAndExistingPathsCount) {
    VirtualTimerHost host;
    PortCatalogue catalogue(nullptr, host);
    EXPECT_EQ(catalogue.RefreshPortList(), std::vector<std::string>{SimulatorPortName});
    EXPECT_TRUE(catalogue.PortListed("simulator"));
    EXPECT_FALSE(catalogue.PortListed("COM7"));
    EXPECT_TRUE(catalogue.PortListed("/dev/null"));  // a device path the list misses
}

// Every caller within a second reads one listing; after it the system is asked again, and a
// port plugged in meanwhile shows up.
TEST(PortCatalogue, CallersWithinASecondShareOneListing) {
    VirtualTimerHost host;
    FixedPorts lister({"ttyS0"});
    PortCatalogue catalogue(&lister, host);
    for (int i = 0; i < 10; ++i) {
        catalogue.RefreshPortList();
        EXPECT_TRUE(catalogue.PortListed("ttyS0"));
        host.advance(99);
    }
    EXPECT_EQ(lister.listings, 1);  // 891 ms have passed

    lister.ports = {"ttyS0", "ttyUSB0"};
    EXPECT_FALSE(catalogue.PortListed("ttyUSB0"));  // still the same second
    host.advance(109);
    EXPECT_TRUE(catalogue.PortListed("ttyUSB0"));
    EXPECT_EQ(lister.listings, 2);
    EXPECT_EQ(catalogue.RefreshPortList(),
              (std::vector<std::string>{"ttyS0", "ttyUSB0", SimulatorPortName}));
    EXPECT_EQ(lister.listings, 2);
}

// Where the system tells whether its devices changed, an unchanged system costs no listing at
// all, however long the program waits; a change is listed at the next refresh that is due.
TEST(PortCatalogue, UnchangedDevicesAreNotListedAgain) {
    VirtualTimerHost host;
    FixedPorts lister({"ttyS0"});
    lister.watched = true;
    PortCatalogue catalogue(&lister, host);
    for (int second = 0; second < 60; ++second) {
        EXPECT_FALSE(catalogue.PortListed("ttyUSB0"));
        host.advance(1000);
    }
    EXPECT_EQ(lister.listings, 1);
    EXPECT_EQ(lister.probes, 60);  // one cheap question a second, no more

    lister.ports = {"ttyUSB0"};
    lister.changed = true;
    EXPECT_TRUE(catalogue.PortListed("ttyUSB0"));
    EXPECT_FALSE(catalogue.PortListed("ttyS0"));
    EXPECT_EQ(lister.listings, 2);
}

// A pseudo-terminal is missing from the system's list; its path is looked at once a second as
// well, however often the reopening of a lost port asks.
TEST(PortCatalogue, ADevicePathOutsideTheListIsLookedAtOnceASecond) {
    VirtualTimerHost host;
    TempDir dir;
    const std::string device = (dir.path() / "pts7").string();
    PortCatalogue catalogue(nullptr, host);
    EXPECT_FALSE(catalogue.PortListed(device));
    dir.write("pts7", "");
    host.advance(999);
    EXPECT_FALSE(catalogue.PortListed(device));  // the answer of this second
    host.advance(1);
    EXPECT_TRUE(catalogue.PortListed(device));
    std::filesystem::remove(device);
    EXPECT_TRUE(catalogue.PortListed(device));
    host.advance(1000);
    EXPECT_FALSE(catalogue.PortListed(device));
    // Another path is looked at at once.
    EXPECT_TRUE(catalogue.PortListed("/dev/null"));
}

}  // namespace
}  // namespace kx::test
