#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/ntc_model.h"
#include "simlink/simulated_port.h"
#include "support/fast_password_hasher.h"
#include "support/tool_fixture.h"

namespace kx::test {

// A tool talking to the simulated controller through the simulated port, on virtual time. The
// tool is made but not created: a rig adds its hooks, creates and starts it.
struct SimToolRig {
    explicit SimToolRig(sim::SimConfig config) : port(host, std::move(config)) {
        tool = std::make_unique<Tool>(ToolServices{host, port, clock, &lister, nullptr, &hasher},
                                      ProgramPaths::fromStart(dir.path(), "kalmir"));
    }

    // A controller of the given firmware text, everything else as shipped.
    static sim::SimConfig withVersion(const std::string& version) {
        sim::SimConfig c;
        c.versionText = version;
        return c;
    }

    // The program folder holds the shipped temperature table, as after installation (before
    // the tool is created, which loads it).
    void shipTemperatureTable() {
        std::filesystem::copy_file(std::filesystem::path(KX_DATA_DIR) / "KALMIR 5.dat",
                                   dir.path() / "KALMIR 5.dat");
    }
    // The configuration's temperatures follow the simulated sensor exactly.
    void useSimulatedTemperatures() {
        auto& entries = tool->configurationTemperatures.entries;
        entries.resize(1024);
        for (int i = 0; i < 1024; ++i) {
            entries[static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(sim::ntcTenthsFromRaw(i));
        }
    }
    // Every frame the tool sends goes into `sent`.
    void recordSentFrames() {
        links += tool->exchange.frameSent.connect(
            [this](const std::vector<std::uint8_t>& f) { sent.push_back(f); });
    }
    // Codes of the frames sent since `from`.
    std::vector<int> codesSince(std::size_t from) const {
        std::vector<int> codes;
        for (std::size_t i = from; i < sent.size(); ++i) {
            codes.push_back(sent[i][1]);
        }
        return codes;
    }
    // The requests other than polling (live data, map points, OBD status and data), in order.
    std::vector<int> commandsSince(std::size_t from) const {
        std::vector<int> out;
        for (int code : codesSince(from)) {
            if (code != 35 && code != 39 && code != 40 && code != 62 && code != 64) {
                out.push_back(code);
            }
        }
        return out;
    }
    // The frames of one request sent since `from`.
    std::vector<std::vector<std::uint8_t>> framesSince(std::size_t from, int code) const {
        std::vector<std::vector<std::uint8_t>> out;
        for (std::size_t i = from; i < sent.size(); ++i) {
            if (sent[i][1] == code) {
                out.push_back(sent[i]);
            }
        }
        return out;
    }
    // The tool's messages go into `messages` (kind, text).
    void keepMessages() {
        tool->showMessage = [this](int kind, const std::string& text) {
            messages.emplace_back(kind, text);
        };
    }
    // Created, started and connected, ready for a run on the engine: every frame recorded, the
    // shipped temperature table, single writes (not the whole configuration with each), messages
    // kept, and no question about the car's name in the middle of a test.
    void connectForARun() {
        recordSentFrames();
        shipTemperatureTable();
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        tool->settings.Save_Load_Data = false;
        keepMessages();
        tool->afterFormsStart();
        host.advance(6000);
        tool->sequencer.prepareNameChange = [] { return false; };
    }
    sim::ControllerSim& controller() { return port.controller(); }

    VirtualTimerHost host;
    FixedClock clock;
    ListPorts lister;
    FastPasswordHasher hasher;
    TempDir dir;
    SimulatedPort port;
    std::unique_ptr<Tool> tool;
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<std::pair<int, std::string>> messages;
    // Listeners a test connects; they end before the tool does.
    Connections links;
};

}  // namespace kx::test
