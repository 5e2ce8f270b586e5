// The Innovational run between the tool and the simulated controller, on virtual time: the load
// levels it searches as they go out in the requests 60, the map it writes or refuses, and the ways
// it ends early.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim_tool_rig.h"

namespace kx::test {
namespace {

using Sent = sim::DirectControl::Sent;

struct InnovRig : SimToolRig {
    explicit InnovRig(sim::SimConfig config = withVersion("3.75")) : SimToolRig(std::move(config)) {
        connectForARun();
    }
    static sim::SimConfig flatSupport() {
        sim::SimConfig c = withVersion("3.75");
        c.directControl.enrichmentPerLevelUs = 0;
        // The crossing on the offsets the search visits: every level settles on the support.
        c.directControl.crossingPerLevelUs = 0;
        return c;
    }
    bool start() {
        return tool->startAutocalibration(
            builtInScript(AutocalScriptType::Innovational, tool->configuration.Inject_Num));
    }
    void runFor(int ms) {
        for (int waited = 0; waited < ms && tool->innovational.running(); waited += 100) {
            host.advance(100);
        }
    }
    void runToEnd() { runFor(900000); }
    // Request 34 frames since `from`: their state byte (1 petrol, 4 gas, ...).
    std::vector<int> statesSince(std::size_t from) const {
        std::vector<int> out;
        for (std::size_t i = from; i < sent.size(); ++i) {
            if (sent[i][1] == 34) {
                out.push_back(sent[i][3] & 0x07);
            }
        }
        return out;
    }
    bool sentSince(std::size_t from, int code) const {
        const auto c = codesSince(from);
        return std::find(c.begin(), c.end(), code) != c.end();
    }
    // A fault of a program shows as a message of kind 4.
    bool scriptFaulted() const {
        return std::any_of(messages.begin(), messages.end(),
                           [](const auto& m) { return m.first == 4; });
    }
    // The map as the controller holds it: gas then petrol times (marker removed).
    std::pair<MapPoints, MapPoints> heldMap() {
        MapPoints gas{};
        MapPoints petrol{};
        const auto word = [this](int code) {
            const auto p = controller().parameter(code);
            return p[0] << 8 | p[1];
        };
        for (int k = 0; k < MapPointCount; ++k) {
            const int base = calibrationFactorCode(k);
            gas[static_cast<std::size_t>(k)] = word(base + 1);
            petrol[static_cast<std::size_t>(k)] = word(base + 2) & 0x7FFF;
        }
        return {gas, petrol};
    }
};

// The offset decisions of one level read back from the wire: the step from each request 60 of
// the level to the request after it.
std::vector<int> decisionsOfLevel(const std::vector<Sent>& sent, int level) {
    std::vector<int> decisions;
    for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
        if (sent[i].level == level) {
            decisions.push_back(sent[i + 1].offset - sent[i].offset);
        }
    }
    return decisions;
}

int reversalsOf(const std::vector<int>& decisions) {
    int r = 0;
    for (std::size_t i = 1; i < decisions.size(); ++i) {
        r += (decisions[i] > 0) != (decisions[i - 1] > 0) ? 1 : 0;
    }
    return r;
}

TEST(InnovationalLink, SearchesTheLevelsInOrderAndWritesTheMapItBuilt) {
    InnovRig rig;
    Tool& t = *rig.tool;
    ASSERT_EQ(t.connection.FirmwareVersion, 375);
    const std::size_t from = rig.sent.size();
    ASSERT_TRUE(rig.start());
    rig.runToEnd();
    ASSERT_FALSE(t.innovational.running());
    EXPECT_FALSE(rig.scriptFaulted());
    EXPECT_EQ(t.innovational.outcome(), InnovationalRun::Outcome::Completed)
        << t.innovational.resultMessage();

    // "3 - 30 50 99": 30 % in steps of 100 µs from 2000, then 50 % and 99 % in steps of 50.
    const std::vector<Sent>& sent = rig.controller().directControl().sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), (Sent{30, 2000, 3}));
    std::vector<int> levels;
    for (const Sent& s : sent) {
        EXPECT_EQ(s.flags, 3);
        if (levels.empty() || levels.back() != s.level) {
            levels.push_back(s.level);
        }
    }
    EXPECT_EQ(levels, (std::vector<int>{30, 50, 99}));
    for (const auto& [level, step] : {std::pair{30, 100}, std::pair{50, 50}}) {
        SCOPED_TRACE(level);
        const std::vector<int> d = decisionsOfLevel(sent, level);
        ASSERT_FALSE(d.empty());
        for (int x : d) {
            EXPECT_EQ(std::abs(x), step);
        }
        // The level ends with its third reversal, not before.
        EXPECT_EQ(reversalsOf(d), 3);
        EXPECT_EQ(reversalsOf(std::vector<int>(d.begin(), d.end() - 1)), 2);
    }
    for (int x : decisionsOfLevel(sent, 99)) {
        EXPECT_EQ(std::abs(x), 50);
    }

    // Petrol, then every cylinder on gas before the first request 60; the configuration with
    // the supports after the search; petrol again before the map goes out.
    const std::vector<int> commands = rig.commandsSince(from);
    const auto at = [&](int code, std::size_t after = 0) {
        return std::find(commands.begin() + static_cast<long>(after), commands.end(), code) -
               commands.begin();
    };
    const auto first60 = static_cast<std::size_t>(at(60));
    const std::size_t last60 =
        commands.size() - 1 -
        static_cast<std::size_t>(std::find(commands.rbegin(), commands.rend(), 60) - commands.rbegin());
    EXPECT_EQ(commands[first60 - 1], 49);
    const auto configWrite = static_cast<std::size_t>(at(50, last60));
    const auto mapWrite = static_cast<std::size_t>(at(51, last60));
    ASSERT_LT(configWrite, commands.size());
    ASSERT_LT(mapWrite, commands.size());
    EXPECT_LT(configWrite, mapWrite);
    EXPECT_EQ(rig.statesSince(from).front(), 1);
    EXPECT_EQ(rig.statesSince(from)[1] & 0x04, 4);
    EXPECT_EQ(rig.controller().fuelState(), 1);
    EXPECT_FALSE(rig.controller().directControl().active());
    // This controller has OBD: the control word of runs before the search, and the trim
    // parameter written as the module rests and again as it comes back after the map.
    ASSERT_TRUE(t.connection.has(Feature::Obd));
    const auto& words = rig.controller().controlWordsWritten();
    EXPECT_NE(std::find(words.begin(), words.end(), 4), words.end());
    std::vector<std::size_t> trimWrites;
    std::size_t firstDirect = 0;
    std::size_t mapFrame = 0;
    for (std::size_t i = from; i < rig.sent.size(); ++i) {
        if (rig.sent[i][1] == 50 && rig.sent[i][2] == 174) {
            trimWrites.push_back(i);
        }
        if (rig.sent[i][1] == 60 && firstDirect == 0) {
            firstDirect = i;
        }
        if (rig.sent[i][1] == 51) {
            mapFrame = i;
        }
    }
    ASSERT_EQ(trimWrites.size(), 2u);
    EXPECT_LT(trimWrites[0], firstDirect);
    EXPECT_GT(trimWrites[1], mapFrame);
    EXPECT_FALSE(t.obd.suspended);

    // The map went out as the tool built it, and it is one the controller can take.
    const CalibrationMap& map = t.calibration.map;
    EXPECT_TRUE(mapShapeFault(map.Petrol_Point, map.Gas_Point).empty());
    EXPECT_LT(map.Gas_Point[0], map.Gas_Point[LastMapPoint]);
    EXPECT_EQ(map.IdlePointIndex, 2);
    EXPECT_EQ(rig.heldMap(), std::make_pair(map.Gas_Point, map.Petrol_Point));
    EXPECT_GT(t.innovational.petrolAtTop(), t.innovational.petrolAtReference());
    // The trace holds the latest decision of each of the last 400 passes.
    const auto& trace = t.innovational.trace();
    EXPECT_EQ(trace.size(), InnovationalRun::TraceLength);
    EXPECT_NE(std::count(trace.begin(), trace.end(), 1), 0);
}

TEST(InnovationalLink, ALostLinkEndsTheRunAtOnce) {
    InnovRig rig;
    Tool& t = *rig.tool;
    ASSERT_TRUE(rig.start());
    rig.runFor(30000);
    ASSERT_TRUE(t.innovational.running());
    rig.controller().setUnplugged(true);
    rig.runFor(20000);
    EXPECT_FALSE(t.run.ControllerConnected);
    EXPECT_FALSE(t.innovational.running());
    EXPECT_EQ(t.innovational.outcome(), InnovationalRun::Outcome::Stopped);
    EXPECT_FALSE(t.run.AutocalibrationActive);
    EXPECT_FALSE(t.innovational.everyCylinderOnGas());
}

TEST(InnovationalLink, EveryLevelTableIsSearchedInItsOwnOrderAndSteps) {
    struct Case {
        int table;
        std::vector<int> levels;
        std::vector<int> steps;
    };
    const Case cases[] = {
        // The six-level table searches 75 % where its text says 65.
        {0, {20, 35, 50, 75, 80, 99}, {100, 100, 50, 100, 100, 50}},
        {2, {50, 99}, {50, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(levelTables()[static_cast<std::size_t>(c.table)].text));
        InnovRig rig;
        Tool& t = *rig.tool;
        t.innovational.setLevelTable(c.table);
        ASSERT_TRUE(rig.start());
        rig.runToEnd();
        EXPECT_EQ(t.innovational.outcome(), InnovationalRun::Outcome::Completed)
            << t.innovational.resultMessage();
        const std::vector<Sent>& sent = rig.controller().directControl().sent();
        std::vector<int> levels;
        for (const Sent& s : sent) {
            if (levels.empty() || levels.back() != s.level) {
                levels.push_back(s.level);
            }
        }
        EXPECT_EQ(levels, c.levels);
        for (std::size_t i = 0; i < c.levels.size(); ++i) {
            for (int d : decisionsOfLevel(sent, c.levels[i])) {
                EXPECT_EQ(std::abs(d), c.steps[i]) << c.levels[i];
            }
        }
    }
}

TEST(InnovationalLink, AFlatPetrolSupportGivesAFlatMapThatIsNotSent) {
    InnovRig rig(InnovRig::flatSupport());
    Tool& t = *rig.tool;
    const auto before = rig.heldMap();
    const CalibrationMap toolMap = t.calibration.map;
    const std::size_t from = rig.sent.size();
    ASSERT_TRUE(rig.start());
    rig.runToEnd();
    ASSERT_FALSE(t.innovational.running());
    EXPECT_EQ(t.innovational.outcome(), InnovationalRun::Outcome::Failed);
    EXPECT_NE(t.innovational.resultMessage().find(t.text("ACB_Prompt_Failed")), std::string::npos);
    EXPECT_NE(t.innovational.resultMessage().find("flat"), std::string::npos);
    EXPECT_EQ(t.innovational.petrolAtTop(), t.innovational.petrolAtReference());
    // The search ran to the top; then no map was written and the car is back on petrol.
    EXPECT_FALSE(rig.controller().directControl().sent().empty());
    EXPECT_FALSE(rig.sentSince(from, 51));
    EXPECT_EQ(rig.heldMap(), before);
    EXPECT_EQ(t.calibration.map.Gas_Point, toolMap.Gas_Point);
    EXPECT_EQ(rig.controller().fuelState(), 1);
    EXPECT_EQ(rig.statesSince(from).back(), 1);
}

TEST(InnovationalLink, EndingEarlyReturnsToPetrolAndWritesNoMap) {
    enum class End { User, NoPetrolPulses };
    struct Case {
        const char* name;
        End end;
        int afterMs;
        InnovationalRun::Outcome outcome;
        const char* reasonKey;
    };
    const Case cases[] = {
        {"stopped by the user in the search", End::User, 40000, InnovationalRun::Outcome::Stopped,
         "ACB_Prompt_Stoped"},
        {"stopped in the opening petrol period", End::User, 4000,
         InnovationalRun::Outcome::Stopped, "ACB_Prompt_Stoped"},
        {"petrol pulses gone in the search", End::NoPetrolPulses, 40000,
         InnovationalRun::Outcome::Failed, "ACB_Prompt_Not_Petrol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InnovRig rig;
        Tool& t = *rig.tool;
        const auto before = rig.heldMap();
        ASSERT_TRUE(rig.start());
        rig.runFor(c.afterMs);
        ASSERT_TRUE(t.innovational.running());
        const std::size_t from = rig.sent.size();
        if (c.end == End::User) {
            t.innovational.stop();
        } else {
            rig.controller().setPetrolPulses(false);
        }
        rig.runFor(20000);
        ASSERT_FALSE(t.innovational.running());
        EXPECT_FALSE(rig.scriptFaulted());
        EXPECT_EQ(t.innovational.outcome(), c.outcome);
        EXPECT_NE(t.innovational.resultMessage().find(t.text(c.reasonKey)), std::string::npos)
            << t.innovational.resultMessage();
        EXPECT_FALSE(rig.sentSince(from, 51));
        EXPECT_FALSE(rig.sentSince(from, 60));
        EXPECT_EQ(rig.heldMap(), before);
        EXPECT_EQ(rig.statesSince(from), std::vector<int>{1});
        EXPECT_EQ(rig.controller().fuelState(), 1);
        EXPECT_FALSE(rig.controller().directControl().active());
        EXPECT_FALSE(t.run.AutocalibrationActive);
        // Back to polling.
        const std::size_t after = rig.sent.size();
        rig.host.advance(2000);
        EXPECT_EQ(rig.commandsSince(after), std::vector<int>{});
    }
}

TEST(InnovationalLink, TheSearchWaitsForTheVacuumAndStartsAgainAfterAMinute) {
    struct Case {
        const char* name;
        const char* version;
        bool vacuumControl;
        int revvingMs;
        bool held;       // no request 60 while the engine is loaded
        bool restarted;  // the program began again (petrol, opening period)
    };
    const Case cases[] = {
        {"back within the minute", "3.75", true, 30000, true, false},
        {"out for more than a minute", "3.75", true, 65000, true, true},
        {"vacuum control off", "3.75", false, 30000, false, false},
        // This firmware measures no manifold pressure for the run: nothing to wait for.
        {"firmware without the vacuum", "1.75", true, 30000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InnovRig rig(SimToolRig::withVersion(c.version));
        ASSERT_TRUE(rig.tool->run.ControllerConnected);
        Tool& t = *rig.tool;
        t.settings.ACB_Vacuum_Ctrl = c.vacuumControl;
        ASSERT_TRUE(rig.start());
        rig.runFor(20000);
        ASSERT_GT(t.innovational.level(), 0);
        const std::size_t sentBefore = rig.controller().directControl().sent().size();
        const std::size_t from = rig.sent.size();
        rig.controller().setRevving(true);
        rig.runFor(28000);
        const std::size_t sentDuring = rig.controller().directControl().sent().size();
        EXPECT_EQ(sentDuring <= sentBefore + 1, c.held);
        EXPECT_EQ(t.innovational.vacuumWaiting(), c.held);
        rig.runFor(c.revvingMs - 28000);
        const std::vector<int> states = rig.statesSince(from);
        EXPECT_EQ(std::count(states.begin(), states.end(), 1) == 1, c.restarted);
        if (c.restarted) {
            EXPECT_FALSE(t.innovational.vacuumWaiting());
            EXPECT_EQ(t.innovational.level(), 0);
        }
        t.innovational.stop();
        rig.runFor(20000);
        EXPECT_FALSE(t.innovational.running());
    }
}

TEST(InnovationalLink, OnlyInnovationalFirmwareStartsTheRun) {
    InnovRig rig(SimToolRig::withVersion("4.49"));
    EXPECT_FALSE(rig.start());
    EXPECT_FALSE(rig.tool->innovational.running());
    EXPECT_FALSE(rig.tool->run.AutocalibrationActive);
}

}  // namespace
}  // namespace kx::test
