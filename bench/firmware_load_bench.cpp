// Load time of a typical firmware file against the simulated boot loader with 9600-baud timing,
// on virtual time, as a share of the wire limit: the time the bytes of its records (each record's
// announcement and data with their replies) take on the line.
//
//   firmware_load_bench [records]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sim/boot_loader.h"
#include "simlink/simulated_port.h"
#include "support/temp_dir.h"
#include "support/tool_fixture.h"
#include "support/virtual_timer_host.h"

int main(int argc, char** argv) {
    using namespace kx;
    const int records = argc > 1 ? std::atoi(argv[1]) : 200;
    test::VirtualTimerHost host;
    test::FixedClock clock;
    test::ListPorts lister;
    test::TempDir dir;
    sim::SimConfig config;
    config.keepTrace = false;
    SimulatedPort port(host, config);
    port.setWireTiming(true);
    Tool tool(ToolServices{host, port, clock, &lister, nullptr, nullptr},
              ProgramPaths::fromStart(dir.path(), "kalmir"));
    tool.create({});
    tool.settings.Port_Name = SimulatorPortName;
    tool.settings.Save_Load_Data = false;
    tool.showMessage = [](int, const std::string&) {};

    const auto file = sim::buildTestFirmware({'O', "DuvelPM", "2025.03.14", "4.61", records, 11});
    std::filesystem::create_directories(dir.path() / "HEX");
    std::ofstream(dir.path() / "HEX" / "pm461.hex", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.bytes().data()),
               static_cast<std::streamsize>(file.bytes().size()));

    bool done = false;
    auto link = tool.loader.transferCompleted.connect([&] { done = true; });
    tool.afterFormsStart();
    host.advance(6000);
    tool.openLoader();
    for (int i = 0; i < 400 && !(tool.loader.view().connected && !tool.loader.view().lines.empty() &&
                                 tool.loader.view().progress == 0);
         ++i) {
        host.advance(50);
    }
    if (tool.loader.view().lines.empty()) {
        std::fprintf(stderr, "the loader listed no file\n");
        return 1;
    }
    tool.loader.selectLine(0);
    tool.loader.load();
    // The transfer starts with the reply to the poll on the line; time it from its first record.
    std::int64_t start = -1;
    for (int i = 0; i < 10000000 && !done; ++i) {
        host.advance(1);
        if (start < 0 && tool.loader.recordsDone() == 0 && tool.loader.TransferRunning() &&
            tool.loader.view().progress > 1) {
            start = host.nowMs();
        }
    }
    const std::int64_t took = host.nowMs() - start;
    double wireUs = 0;
    for (const auto& r : file.records()) {
        const std::size_t data = r.bytes.size() + (r.type == 0xC0 ? 1 : 0);
        wireUs += static_cast<double>(5 + 3 + (data + 3) + 3) * SimulatedPort::ByteTimeUs;
    }
    std::printf("%zu records, %zu bytes: %lld ms, wire limit %.0f ms, %.1f %%\n",
                file.records().size(), file.bytes().size(), static_cast<long long>(took),
                wireUs / 1000.0, 100.0 * wireUs / 1000.0 / static_cast<double>(took));
    return done ? 0 : 1;
}
