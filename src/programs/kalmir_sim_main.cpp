// kalmir-sim: the simulated controller on a pseudo-terminal, for testing the tool over a real
// serial device. Prints the device path on its first line.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "programs/whole_number.h"
#include "sim/controller_sim.h"
#include "sim/wire_line.h"

namespace {

// Set by the signal handler and read at the top of each turn of the main loop; volatile
// sig_atomic_t makes a write from a handler and the loop's read well defined.
volatile std::sig_atomic_t stopRequested = 0;

// Only raises the flag, so the loop finishes its current turn, leaves, prints the summary and
// closes both ends of the pseudo-terminal.
void onSignal(int) { stopRequested = 1; }

// Printed after every option error as well as for --help.
constexpr const char* Usage =
    "usage: kalmir-sim [--sim-version TEXT] [--sim-family 23|26] [--name TEXT]\n"
    "                  [--drop-every N] [--corrupt-every N] [--wire-time] [--seconds N]\n"
    "                  [--idle-petrol US] [--engine-gas-need US] [--flat-petrol-support]\n"
    "                  [--lean-cylinder K --lean-percent P]\n"
    "Serves a simulated controller on a pseudo-terminal and prints its device path.\n"
    "  --wire-time        deliver replies at the pace of a 9600-baud line; at the end, say\n"
    "                     on standard error how many went out late (a busy machine)\n"
    "  --drop-every N     leave every Nth reply unanswered\n"
    "  --corrupt-every N  corrupt the checksum of every Nth reply\n"
    "  --seconds N        stop after N seconds (default: run until interrupted)\n"
    "  --idle-petrol US   the engine's petrol injection time at idle, 1 to 32000 us\n"
    "                     (default 2700)\n"
    "  --engine-gas-need US\n"
    "                     the gas injection time the engine really needs at idle, 1 to\n"
    "                     32000 us (default: what the shipped calibration map gives, so\n"
    "                     that map is right for the engine)\n"
    "  --lean-cylinder K  cylinder K (1 to 8) gets less gas than its injector is opened for\n"
    "  --lean-percent P   how much less, -50 to 50 % (default 10; negative: more)\n"
    "  --flat-petrol-support\n"
    "                     under the direct-injection control the car asks for the same\n"
    "                     petrol time at every load level once the gas is right, so an\n"
    "                     Innovational run finds a flat map (which it must not write)\n";

// Only differences of this clock are used (run length, due times, lateness), so where the steady
// clock's epoch lies does not matter.
std::int64_t nowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The few options of this program: --name VALUE, --name=VALUE or --flag.
struct SimOptions {
    // Option name without its leading dashes mapped to its value; flags map to an empty string,
    // and a repeated option keeps its last value.
    std::map<std::string, std::string> given;
    // Non-empty when readOptions stopped at the first bad word; main checks it before help, so
    // "--help --bogus" exits with 1.
    std::string error;
    bool help = false;

    bool has(const std::string& name) const { return given.count(name) != 0; }
    // A count within [low, high]; false when it is given but not one.
    bool count(const std::string& name, long long low, long long high, int& out) const {
        // An absent option leaves out unchanged and counts as success, so callers preset their
        // defaults; "--seconds 0" against a low of 1 gives false.
        long long v = 0;
        if (!has(name)) {
            return true;
        }
        if (!kx::parseInt(given.at(name), low, high, v)) {
            return false;
        }
        out = static_cast<int>(v);
        return true;
    }
};

SimOptions readOptions(const std::vector<std::string>& args) {
    static const std::set<std::string> valued{"sim-version", "sim-family",     "name",
                                              "drop-every",  "corrupt-every",  "seconds",
                                              "idle-petrol", "engine-gas-need",
                                              "lean-cylinder", "lean-percent"};
    SimOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            o.help = true;
            continue;
        }
        // Positional words are not accepted, and neither is a bare "--".
        if (a.rfind("--", 0) != 0 || a.size() <= 2) {
            o.error = "unexpected word " + a;
            return o;
        }
        std::string name = a.substr(2);
        // Splits at the first '=', so "--name=a=b" gives the name "name" and the value "a=b".
        const auto eq = name.find('=');
        std::optional<std::string> value;
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (valued.count(name) != 0) {
            // Without '=', the next word is taken as the value even when it starts with "--"; a
            // valued option as the last word is an error.
            if (!value && i + 1 >= args.size()) {
                o.error = "option --" + name + " needs a value";
                return o;
            }
            o.given[name] = value ? *value : args[++i];
        } else if ((name == "wire-time" || name == "flat-petrol-support") && !value) {
            o.given[name] = "";
        } else {
            o.error = "unknown option --" + name;
            return o;
        }
    }
    return o;
}

// --lean-cylinder and --lean-percent into the configuration; false (said) when out of range.
bool readLeanCylinder(const SimOptions& cl, kx::sim::SimConfig& config) {
    // The cylinder stays 0 when --lean-cylinder is absent; the percent defaults to 10, as the
    // usage text says.
    int cylinder = 0;
    int percent = 10;
    if (!cl.count("lean-cylinder", 1, 8, cylinder) || !cl.count("lean-percent", -50, 50, percent)) {
        std::cerr << "kalmir-sim: --lean-cylinder takes 1 to 8, --lean-percent -50 to 50\n" << Usage;
        return false;
    }
    // A percent alone is refused rather than ignored.
    if (cl.has("lean-percent") && !cl.has("lean-cylinder")) {
        std::cerr << "kalmir-sim: --lean-percent needs --lean-cylinder\n" << Usage;
        return false;
    }
    config.leanCylinder = cylinder;
    config.leanPercent = percent;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // argv + 1 skips the program's own name.
    const SimOptions cl = readOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!cl.error.empty()) {
        std::cerr << "kalmir-sim: " << cl.error << "\n" << Usage;
        return 1;
    }
    if (cl.help) {
        std::cout << Usage;
        return 0;
    }

    kx::sim::SimConfig config;
    config.keepTrace = false;  // nobody reads it here
    if (cl.has("sim-version")) {
        config.versionText = cl.given.at("sim-version");
    }
    if (cl.has("name")) {
        config.name = cl.given.at("name");
    }
    // Defaults for absent options; dropEvery and corruptEvery of 0 are passed to the controller
    // unchanged, and seconds of 0 means no time limit, since a given --seconds must be at least 1.
    int family = 26;
    int dropEvery = 0;
    int corruptEvery = 0;
    int seconds = 0;
    // The range check lets 24 and 25 through, so the exact test leaves only 23 and 26;
    // "--sim-family 24" is an error.
    if (!cl.count("sim-family", 23, 26, family) || (family != 23 && family != 26) ||
        !cl.count("drop-every", 0, 1000000, dropEvery) ||
        !cl.count("corrupt-every", 0, 1000000, corruptEvery) ||
        !cl.count("seconds", 1, 86400 * 365, seconds)) {
        std::cerr << "kalmir-sim: a numeric option is out of range\n" << Usage;
        return 1;
    }
    config.family = family;
    // Injection times in microseconds, within what the controller's time fields hold.
    for (const char* option : {"idle-petrol", "engine-gas-need"}) {
        int us = 0;
        if (!cl.has(option)) {
            continue;
        }
        if (!cl.count(option, 1, 32000, us)) {
            std::cerr << "kalmir-sim: --" << option
                      << " needs a whole number of microseconds from 1 to 32000, not '"
                      << cl.given.at(option) << "'\n"
                      << Usage;
            return 1;
        }
        if (std::string(option) == "idle-petrol") {
            config.idlePetrolUs = us;
        } else {
            config.engineGasNeedUs = us;
        }
    }
    if (!readLeanCylinder(cl, config)) {
        return 1;
    }
    if (cl.has("flat-petrol-support")) {
        // Both per-level values set to zero.
        config.directControl.enrichmentPerLevelUs = 0;
        config.directControl.crossingPerLevelUs = 0;
    }
    const bool wireTime = cl.has("wire-time");

    // This process serves the master end; the slave's path is what gets printed for the client to
    // open.
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::cerr << "kalmir-sim: cannot open a pseudo-terminal: " << std::strerror(errno) << "\n";
        return 2;
    }
    // Raw mode on both ends passes every byte through unchanged, with no echo or line editing.
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    tcsetattr(slave, TCSANOW, &raw);
    tcgetattr(master, &raw);
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
    // A non-blocking master lets a write to a client that stopped reading return at once; the
    // unsent rest is resumed later.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Ignored so that a write after the client is gone returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    kx::sim::ControllerSim controller(config);
    controller.dropEvery(dropEvery);
    controller.corruptEvery(corruptEvery);

    // Flushed at once so that a parent reading a pipe gets the path before the loop starts.
    std::printf("%s\n", name);
    std::fflush(stdout);

    // A reply and the steady-clock microsecond at which it is due.
    struct Pending {
        std::int64_t atUs;
        std::vector<std::uint8_t> bytes;
    };
    // First in, first out: only the front is checked, so a reply never overtakes an earlier one
    // even if its own time has come.
    std::deque<Pending> outgoing;
    const std::int64_t start = nowUs();
    kx::sim::WireLine line(wireTime);
    // How late replies went out against the line's timing. This process only waits for its
    // clock (and for a client that stops reading), so lateness here means the machine was too
    // busy to run it, and the tool beside it, on time.
    int replies = 0;
    int lateReplies = 0;
    std::int64_t latestUs = 0;

    // Bytes of the first outgoing reply that are already on the line. A client that falls behind
    // fills the line; the rest of a reply then waits for room instead of being cut off or dropped.
    std::size_t frontSent = 0;
    // Becomes 3 on a write error, which also ends the loop and is the exit status.
    int status = 0;
    while (!stopRequested) {
        const std::int64_t now = nowUs();
        // The limit is computed in 64 bits: even 86400 * 365 seconds is about 3.2e13 microseconds.
        if (seconds > 0 && now - start >= seconds * 1'000'000LL) {
            break;
        }
        bool lineFull = false;
        // Sends every reply whose time has come, stopping when the line is full.
        while (!outgoing.empty() && outgoing.front().atUs <= now) {
            const auto& bytes = outgoing.front().bytes;
            // Lateness is taken once per reply, when its first byte goes out: due at 1,000,000 and
            // sent at 1,007,000 is 7000 us late, over the 5000 us mark, so it counts as late.
            if (frontSent == 0) {
                const std::int64_t late = now - outgoing.front().atUs;
                ++replies;
                lateReplies += late > 5000 ? 1 : 0;
                latestUs = std::max(latestUs, late);
            }
            const ssize_t n = write(master, bytes.data() + frontSent, bytes.size() - frontSent);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // EAGAIN only means the line is full; any other error ends the run.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                std::cerr << "kalmir-sim: cannot write to the pseudo-terminal: "
                          << std::strerror(errno) << "\n";
                status = 3;
                break;
            }
            // A refused write (-1) adds nothing, so frontSent stays at the bytes already on the
            // line.
            frontSent += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
            if (frontSent < bytes.size()) {
                lineFull = true;
                break;
            }
            outgoing.pop_front();
            frontSent = 0;
        }
        if (status != 0) {
            break;
        }
        // Idle, the loop wakes every 50 ms to check the stop flag and the time limit. A full line
        // also waits for room (POLLOUT); otherwise it waits until the front reply is due, at once
        // if it is overdue.
        std::int64_t waitUs = 50'000;
        short events = POLLIN;
        if (lineFull) {
            events |= POLLOUT;
        } else if (!outgoing.empty()) {
            waitUs = std::max<std::int64_t>(0, outgoing.front().atUs - now);
        }
        pollfd pfd{master, events, 0};
        // Microseconds split for ppoll: 1,250,000 us gives 1 s and 250,000,000 ns.
        const timespec wait{static_cast<time_t>(waitUs / 1'000'000),
                            static_cast<long>(waitUs % 1'000'000 * 1000)};
        // A timeout, an error or a wake for room alone goes back to the top, which resends or
        // sends what is due.
        if (ppoll(&pfd, 1, &wait, nullptr) <= 0 || (pfd.revents & POLLIN) == 0) {
            continue;
        }
        std::uint8_t buffer[512];
        // Up to 512 bytes per read; the controller is given whatever chunk has arrived.
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            continue;
        }
        const std::int64_t arrived = nowUs();
        // Arrival is given in milliseconds; the answer holds zero or more replies.
        auto answer = controller.receive(buffer, static_cast<std::size_t>(n), arrived / 1000);
        // One due time per reply, indexed as in answer.
        const auto due = line.deliveries(arrived, static_cast<std::size_t>(n), answer);
        for (std::size_t i = 0; i < answer.size(); ++i) {
            outgoing.push_back({due[i], std::move(answer[i].bytes)});
        }
    }
    // The summary is printed only with --wire-time.
    if (wireTime) {
        std::cerr << "kalmir-sim: " << replies << " replies, " << lateReplies
                  << " of them more than 5 ms late; the latest by " << latestUs / 1000 << " ms\n";
    }
    close(slave);
    close(master);
    return status;
}
