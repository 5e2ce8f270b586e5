/*
 * Supplies a Tool built on test doubles: virtual time, a fake port, a fixed clock, a port list
 * holding COM3, a launcher that records instead of starting programs, and a quick password hasher,
 * all in a temporary program folder. The doubles are declared before the tool, so they are built
 * first and destroyed after it.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tool/tool.h"
#include "support/fake_port.h"
#include "support/fast_password_hasher.h"
#include "support/temp_dir.h"
#include "support/virtual_timer_host.h"

namespace kx::test {

class FixedClock : public WallClock {
public:
    DateTime now() const override { return time; }
    DateTime time{2026, 12, 13, 9, 5, 7};
};

class ListPorts : public PortLister {
public:
    std::vector<std::string> systemPorts() override { return ports; }
    std::vector<std::string> ports{"COM3"};
};

class RecordingLauncher : public Launcher {
public:
    bool startDetached(const std::filesystem::path& program, const std::string& text) override {
        started.emplace_back(program, text);
        // Always reports success, so the code under test goes on as if the program had started.
        return true;
    }
    std::vector<std::pair<std::filesystem::path, std::string>> started;
};

// A tool on virtual time with a fake port, in a temporary program folder.
struct ToolRig {
    VirtualTimerHost host;
    FakePort port{host};
    FixedClock clock;
    ListPorts lister;
    RecordingLauncher launcher;
    FastPasswordHasher hasher;
    TempDir dir;
    std::unique_ptr<Tool> tool;

    explicit ToolRig(const std::string& executable = "kalmir") {
        tool = std::make_unique<Tool>(ToolServices{host, port, clock, &lister, &launcher, &hasher},
                                      ProgramPaths::fromStart(dir.path(), executable));
        // Set here as well, so tests that skip create still use COM3, the one port the lister
        // reports.
        tool->settings.Port_Name = "COM3";
    }
    FrameExchange& ex() { return tool->exchange; }
    // Start-up reads the settings file (defaults without one); the tests' port is set after.
    void create(const std::vector<std::string>& args = {}) {
        tool->create(args);
        tool->settings.Port_Name = "COM3";
    }
};

}  // namespace kx::test
