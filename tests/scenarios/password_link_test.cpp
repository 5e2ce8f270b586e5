/*
 * Scenario tests for the controller password and the service interval, run against a simulated
 * controller on virtual time. AccessRig builds a tool, wires an AccessPassword and a
 * ServiceIntervalControl into it, and plays the calibration owner with a local map of codes to
 * words that a factory reset fills. It records each request to show the password window and the
 * AccessGranted value at each connected signal, so tests can tell whether access was decided
 * before the connection counted as made. Tests prepare the controller first, then call connect,
 * and use reconnect to make the tool's watchdog rebuild the link.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "config/password.h"
#include "config/service_interval.h"
#include "shell/key_value_table.h"
#include "sim_tool_rig.h"

namespace kx::test {
namespace {

// For example, 399 gives "3.99", 401 gives "4.01" because a one-digit minor part is padded, and
// 450 gives "4.50".
std::string versionText(int fw) {
    const std::string minor = std::to_string(fw % 100);
    return std::to_string(fw / 100) + "." + (minor.size() < 2 ? "0" : "") + minor;
}

// Codes 97 to 126 without 115 to 117, which makes 27 calibration codes.
std::vector<std::uint8_t> calibrationCodes() {
    std::vector<std::uint8_t> codes;
    for (int c = 97; c <= 126; ++c) {
        if (c < 115 || c > 117) {
            codes.push_back(static_cast<std::uint8_t>(c));
        }
    }
    return codes;
}

// A tool with the password and the service interval wired in as the program wires them, talking
// to the simulated controller on virtual time. The controller is prepared before `connect`.
struct AccessRig : SimToolRig {
    explicit AccessRig(int fw = 399) : SimToolRig(configFor(fw)) {
        recordSentFrames();
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        tool->settings.Support_KZ = true;
        tool->settings.Save_Load_Data = false;
        // Messages are dropped by default; the interrupted-write test replaces this to collect the
        // keys.
        tool->showMessage = [](int, const std::string&) {};
        useSimulatedTemperatures();
        // The calibration owner stands in with a map of its own.
        tool->requests.calibrationCodes = calibrationCodes;
        // A code missing from the map has no encoding, so until a factory reset fills the map,
        // every calibration code yields nullopt.
        tool->calibrationEncoder = [this](int code) -> std::optional<std::uint16_t> {
            const auto it = map.find(code);
            return it == map.end() ? std::nullopt : std::optional<std::uint16_t>(it->second);
        };

        // The password and the service interval are wired in here, before connect starts the tool,
        // so both are in place at the first connection.
        service = std::make_unique<ServiceIntervalControl>(tool->serviceIntervalParts());
        tool->connectPassword(password);
        tool->connectServiceInterval(*service);
        links += password.showWindowRequested.connect(
            [this](bool notShow) { windows.push_back(notShow); });
        // After the tool's own factory reset, as the calibration owner would.
        links += password.factoryResetRequested.connect([this] {
            for (int code : calibrationCodes()) {
                map[code] = 0x0505;  // the default map
            }
        });
        // Records AccessGranted at the moment the connection is announced, which shows whether the
        // password decision came before it.
        links += tool->connection.connected.connect(
            [this] { accessWhenConnected.push_back(password.AccessGranted); });
    }
    static sim::SimConfig configFor(int fw) {
        sim::SimConfig c;
        c.versionText = versionText(fw);
        return c;
    }

    void connect() {
        tool->afterFormsStart();
        host.advance(6000);
        ASSERT_TRUE(tool->run.ControllerConnected);
    }
    // The watchdog rebuilds the connection after the line went silent.
    void reconnect() {
        // Eight seconds of silence make the watchdog drop the link; eight more after replugging
        // let it connect again.
        controller().setUnplugged(true);
        host.advance(8000);
        controller().setUnplugged(false);
        host.advance(8000);
        ASSERT_TRUE(tool->run.ControllerConnected);
    }
    void run(int ms = 4000) { host.advance(ms); }

    // Request 56 goes out right after a 49 that announced its 67 bytes.
    bool passwordWriteAnnounced(std::size_t from) const {
        // Starting at 1 or later lets each frame be compared with the one before it. Only the
        // first 56 after from is judged.
        for (std::size_t i = std::max<std::size_t>(from, 1); i < sent.size(); ++i) {
            if (sent[i][1] == 56) {
                return sent[i].size() == 67 && sent[i - 1][1] == 49 && sent[i - 1][3] == 67;
            }
        }
        return false;
    }
    // Compares against the translated text for the key, not the key itself.
    bool statusHolds(const char* key) { return tool->statusLine.holds(tool->text(key)); }

    // As a member initializer this runs after the SimToolRig base is built, so tool already
    // exists.
    AccessPassword password{tool->passwordParts()};
    std::unique_ptr<ServiceIntervalControl> service;
    std::map<int, std::uint16_t> map;
    std::vector<bool> windows;
    std::vector<bool> accessWhenConnected;
};

TEST(PasswordLink, ARememberedPasswordOpensTheControllerWithoutTheWindow) {
    struct Case {
        const char* name;
        std::string fileLine;
    };
    const Case cases[] = {
        {"hashed", rememberedPasswordKey("SECRET1") + " 2025.01.01 10:00:00 {x}\r\n"},
        {"legacy plain key", "secret1                       2014.01.02 03:04:05 {x}\r\n"},
    };
    for (const auto& c : cases) {
        AccessRig rig;
        rig.dir.write("Passwords.txt", c.fileLine);
        // The controller holds "Secret1" with an info text that gives a name and a phone number.
        rig.controller().setPasswordArea(encodePasswordArea("Secret1", "01.02.2015/Ivan//555"));
        rig.connect();
        // The legacy entry is stored in lower case, yet it opens a controller whose password has
        // an upper-case letter, unlike typed input below.
        EXPECT_TRUE(rig.password.AccessGranted) << c.name;
        EXPECT_TRUE(rig.windows.empty()) << c.name;
        // Access was already granted when the connection was announced.
        EXPECT_EQ(rig.accessWhenConnected, std::vector<bool>{true}) << c.name;
        EXPECT_EQ(rig.password.fields.password1, "Secret1") << c.name;
        EXPECT_EQ(rig.password.fields.name, "Ivan") << c.name;
        EXPECT_EQ(rig.password.fields.phone, "555") << c.name;
    }
}

TEST(PasswordLink, AnUnknownPasswordLocksUntilTheRightEntry) {
    AccessRig rig;
    rig.controller().setPasswordArea(encodePasswordArea("Secret1", "01.02.2015/Ivan"));
    rig.connect();
    // Decided before the connected state is entered.
    EXPECT_EQ(rig.accessWhenConnected, std::vector<bool>{false});
    EXPECT_FALSE(rig.password.AccessGranted);
    // One window request, with notShow false.
    EXPECT_EQ(rig.windows, std::vector<bool>{false});
    EXPECT_EQ(rig.password.panel, PasswordPanel::Check);

    // Typed input is compared as is: the lower-case spelling is refused and the exact one is
    // accepted.
    rig.password.fields.input = "secret1";
    rig.password.Check();
    EXPECT_FALSE(rig.password.AccessGranted);
    rig.password.fields.input = "Secret1";
    rig.password.Check();
    EXPECT_TRUE(rig.password.AccessGranted);

    // Remembered (box ticked at start): the next connection asks no more.
    rig.reconnect();
    EXPECT_TRUE(rig.password.AccessGranted);
    // No further window request came from the second connection.
    EXPECT_EQ(rig.windows.size(), 1u);
    // The remembered entry does not hold the password in plain text.
    EXPECT_EQ(rig.dir.read("Passwords.txt").find("Secret1"), std::string::npos);
}

TEST(PasswordLink, ANewPasswordIsWrittenRememberedAndReadBack) {
    AccessRig rig;
    rig.connect();
    // A controller without a password grants access at once.
    ASSERT_TRUE(rig.password.AccessGranted);
    rig.password.Setting();
    ASSERT_TRUE(rig.password.editField(PasswordField::Password1, "Neu1"));
    ASSERT_TRUE(rig.password.editField(PasswordField::Password2, "Neu1"));
    ASSERT_TRUE(rig.password.editField(PasswordField::Name, "Ivan"));
    const std::size_t from = rig.sent.size();
    rig.password.Set();
    rig.run();
    // The write went out as a 67-byte 56, announced by a 49 just before it.
    EXPECT_TRUE(rig.passwordWriteAnnounced(from));
    // The area holds the new password and an info text with the name entered.
    EXPECT_EQ(rig.controller().passwordArea(), encodePasswordArea("Neu1", "13.12.2026/Ivan"));
    EXPECT_TRUE(rig.tool->settings.CheckPassword);

    // Clearing the fields makes the values checked after reconnecting come from what the
    // controller sends back.
    rig.password.fields = {};
    rig.reconnect();
    EXPECT_EQ(rig.password.controllerPassword, "Neu1");
    EXPECT_EQ(rig.password.fields.name, "Ivan");
    EXPECT_TRUE(rig.password.AccessGranted);  // step 82 remembered it

    rig.password.Delete();
    rig.run();
    const auto area = rig.controller().passwordArea();
    // Deletion fills the first eight bytes of the area with 0xFF.
    EXPECT_TRUE(std::all_of(area.begin(), area.begin() + 8, [](auto b) { return b == 0xFF; }));
    rig.reconnect();
    EXPECT_EQ(rig.password.controllerPassword, "");
    EXPECT_TRUE(rig.password.AccessGranted);
    // With CheckPassword on, a controller without password offers the warning panel.
    EXPECT_EQ(rig.windows, std::vector<bool>{true});
    EXPECT_EQ(rig.password.panel, PasswordPanel::Warning);
}

TEST(PasswordLink, ResetWritesFactoryConfigurationDefaultMapAndNoPassword) {
    AccessRig rig;
    rig.controller().setPasswordArea(encodePasswordArea("Lost", "01.02.2015/Ivan"));
    rig.connect();
    ASSERT_FALSE(rig.password.AccessGranted);
    // Values differing from the factory configuration show whether the reset wrote over them.
    rig.tool->configuration.PG_Temper = 45;
    rig.tool->configuration.GP_Time = 33;

    const std::size_t from = rig.sent.size();
    rig.password.Reset();
    rig.run(6000);
    EXPECT_TRUE(rig.password.AccessGranted);
    EXPECT_TRUE(rig.passwordWriteAnnounced(from));
    const auto area = rig.controller().passwordArea();
    EXPECT_TRUE(std::all_of(area.begin(), area.begin() + 8, [](auto b) { return b == 0xFF; }));
    // The reset brings these back to 30 and 10.
    EXPECT_EQ(rig.tool->configuration.PG_Temper, 30);
    EXPECT_EQ(rig.tool->configuration.GP_Time, 10);
    const auto codes = rig.codesSince(from);
    // A 50 and a 51 both go out as part of the reset.
    EXPECT_NE(std::find(codes.begin(), codes.end(), 50), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), 51), codes.end());
    for (int code : rig.tool->transfer.configurationCodes()) {
        const auto expected = rig.tool->transfer.encode(code);
        // Codes the transfer cannot encode are skipped, and so is code 95.
        if (!expected || code == 95) {
            continue;
        }
        const auto p = rig.controller().parameter(code);
        // Each configuration word reaches the controller with its high byte first.
        EXPECT_EQ(p[0] << 8 | p[1], *expected) << "code " << code;
    }
    for (int code : calibrationCodes()) {
        const auto p = rig.controller().parameter(code);
        // Each calibration word is the 0x0505 that the factoryResetRequested handler put in the
        // map.
        EXPECT_EQ(p[0] << 8 | p[1], 0x0505) << "code " << code;
    }
}

// The line fails while the password area is being written: after the write went out (only its
// acknowledgement is lost) or before it reached the controller. At the next connection the tool
// must know the password the controller holds, and say so when the write never arrived.
TEST(PasswordLink, AnInterruptedWriteIsSettledAtTheNextConnection) {
    struct Case {
        const char* name;
        const char* written;  // empty: the password is deleted
        bool reachesController;
        const char* heldAfterwards;
    };
    const Case cases[] = {
        {"new password, acknowledgement lost", "Neu1", true, "Neu1"},
        {"new password, write lost", "Neu1", false, "Old1"},
        {"deletion, acknowledgement lost", "", true, ""},
        {"deletion, write lost", "", false, "Old1"},
    };
    for (const auto& c : cases) {
        AccessRig rig;
        // Old1 is both remembered in the file and held by the controller, so the first connection
        // opens without a window.
        rig.dir.write("Passwords.txt",
                      rememberedPasswordKey("Old1") + " 2025.01.01 10:00:00 {x}\r\n");
        rig.controller().setPasswordArea(encodePasswordArea("Old1", "01.02.2015/Ivan"));
        std::vector<std::string> messages;
        rig.tool->showMessage = [&messages](int, const std::string& key) {
            messages.push_back(key);
        };
        rig.connect();
        ASSERT_TRUE(rig.password.AccessGranted) << c.name;
        // Opening the window by hand and then clearing the record leaves only requests made after
        // the interrupted write.
        rig.password.openWindow(false);
        rig.windows.clear();

        // Where the write reaches the controller, the line is unplugged as soon as the 56 goes
        // out, so only its acknowledgement is lost. Otherwise the controller is silenced for 12 s
        // from the 49 that announces 67 bytes, so the 56 finds no listener.
        auto faults = rig.tool->exchange.frameSent.connect([&rig, &c](const std::vector<std::uint8_t>& f) {
            if (c.reachesController && f[1] == 56) {
                rig.controller().setUnplugged(true);
            }
            if (!c.reachesController && f[1] == 49 && f[3] == 67) {
                rig.controller().silenceUntil(rig.host.nowMs() + 12000);
            }
        });
        // An empty string in the case means delete instead of set.
        if (*c.written != '\0') {
            ASSERT_TRUE(rig.password.editField(PasswordField::Password1, c.written)) << c.name;
            ASSERT_TRUE(rig.password.editField(PasswordField::Password2, c.written)) << c.name;
            rig.password.Set();
        } else {
            rig.password.Delete();
        }
        // Twelve seconds with the faults active. Then the hook is removed, the controller is
        // replugged, and another 12 s let the connection return.
        rig.run(12000);
        faults.disconnect();
        rig.controller().setUnplugged(false);
        rig.run(12000);
        ASSERT_TRUE(rig.tool->run.ControllerConnected) << c.name;

        EXPECT_EQ(decodePasswordArea(rig.controller().passwordArea()).password, c.heldAfterwards)
            << c.name;
        // The controller opens without asking for a password the fitter may not have noted.
        EXPECT_TRUE(rig.password.AccessGranted) << c.name;
        EXPECT_TRUE(rig.windows.empty()) << c.name;
        // Neu1 ends up remembered only when a new password actually reached the controller.
        EXPECT_EQ(rig.password.isRemembered("Neu1"), c.reachesController && *c.written != '\0')
            << c.name;
        // Error_Data_Transmitt is shown exactly in the cases where the write never arrived.
        const bool told = std::count(messages.begin(), messages.end(), "Error_Data_Transmitt") > 0;
        EXPECT_EQ(told, !c.reachesController) << c.name;
    }
}

// A window left open after the controller went away: nothing can be written, so nothing may
// look done, and the configuration in the tool stays as it was.
TEST(PasswordLink, WithoutAControllerThePasswordActionsChangeNothing) {
    AccessRig rig;
    rig.controller().setPasswordArea(encodePasswordArea("Lost", "01.02.2015/Ivan"));
    rig.connect();
    ASSERT_FALSE(rig.password.AccessGranted);
    rig.tool->configuration.PG_Temper = 45;
    // Eight seconds unplugged let the tool mark the controller as gone while the window stays
    // open.
    rig.controller().setUnplugged(true);
    rig.run(8000);
    ASSERT_FALSE(rig.tool->run.ControllerConnected);
    EXPECT_FALSE(rig.password.canWrite());

    rig.password.Reset();
    // Reset without a controller neither restores the factory configuration nor grants access.
    EXPECT_EQ(rig.tool->configuration.PG_Temper, 45);
    EXPECT_FALSE(rig.password.AccessGranted);
    EXPECT_EQ(rig.password.panel, PasswordPanel::Check);

    // Both entries match, so the refusal below comes from the missing controller, not from a
    // mismatch.
    rig.password.fields.password1 = rig.password.fields.password2 = "Neu1";
    rig.password.Set();
    rig.password.Delete();
    EXPECT_EQ(rig.password.panel, PasswordPanel::Check);
    EXPECT_EQ(rig.password.controllerPassword, "Lost");
    // CheckPassword stays off because Set did nothing.
    EXPECT_FALSE(rig.tool->settings.CheckPassword);

    rig.controller().setUnplugged(false);
    rig.run(8000);
    ASSERT_TRUE(rig.tool->run.ControllerConnected);
    EXPECT_TRUE(rig.password.canWrite());
    // The controller still holds the old password after the link returns.
    EXPECT_EQ(decodePasswordArea(rig.controller().passwordArea()).password, "Lost");
}

TEST(ServiceLink, ADueIntervalWithBlockShowsBothNoticesAndSettingRestartsIt) {
    AccessRig rig(399);
    // The fields are speed 20, set point 100, counter 0 and blocked, so the interval is due and
    // gas is blocked.
    rig.controller().setServiceInterval({20, 100, 0, true});
    // The block flag also travels in parameter 159; a controller keeps both alike.
    const auto p159 = rig.controller().parameter(159);
    // Sets bit 0x10 in byte 1 of parameter 159 and keeps the other bits.
    rig.controller().setParameter(159, p159[0], static_cast<std::uint8_t>(p159[1] | 0x10));
    rig.connect();
    EXPECT_EQ(rig.tool->configuration.Service_Time, 100);
    EXPECT_TRUE(rig.tool->configuration.Service_Time_Block);
    EXPECT_TRUE(rig.statusHolds("ST_Message_Din_Indic"));
    EXPECT_TRUE(rig.statusHolds("ST_Message_Block_Indic"));

    const std::size_t from = rig.sent.size();
    rig.service->Set();
    rig.run();
    const auto s = rig.controller().serviceInterval();
    EXPECT_EQ(s.setPoint, 100);
    // The counter restarts at 60 times the set point: 100 * 60 = 6000.
    EXPECT_EQ(s.counter, 6000u);
    EXPECT_TRUE(s.blocked);
    EXPECT_FALSE(rig.statusHolds("ST_Message_Din_Indic"));
    EXPECT_FALSE(rig.statusHolds("ST_Message_Block_Indic"));
    const auto codes = rig.codesSince(from);
    const auto at58 = std::find(codes.begin(), codes.end(), 58);
    ASSERT_NE(at58, codes.end());
    ASSERT_NE(at58, codes.begin());
    // The service write goes out as a 58 announced by the 49 just before it.
    EXPECT_EQ(*(at58 - 1), 49);
}

TEST(ServiceLink, WithoutAControllerSettingAndDisableChangeNothing) {
    AccessRig rig(399);
    rig.controller().setServiceInterval({20, 100, 0, true});
    const auto p159 = rig.controller().parameter(159);
    rig.controller().setParameter(159, p159[0], static_cast<std::uint8_t>(p159[1] | 0x10));
    rig.connect();
    rig.controller().setUnplugged(true);
    rig.run(8000);
    ASSERT_FALSE(rig.tool->run.ControllerConnected);
    EXPECT_FALSE(rig.service->canWrite());

    rig.service->Disable();
    rig.service->setPointChanged(150);
    rig.service->Set();
    const auto& r = rig.tool->configuration;
    // The counter stays at 0 and the block stays on: neither Disable nor Set changed the tool's
    // configuration.
    EXPECT_EQ(r.Service_Time_Cnt, 0);
    EXPECT_TRUE(r.Service_Time_Block);
    // The controller still blocks gas: the notices stay.
    EXPECT_TRUE(rig.statusHolds("ST_Message_Din_Indic"));
    EXPECT_TRUE(rig.statusHolds("ST_Message_Block_Indic"));
}

TEST(ServiceLink, EachFirmwareLayoutReadsAndWritesWhatTheControllerHolds) {
    for (int fw : {399, 400, 401, 450}) {
        AccessRig rig(fw);
        rig.connect();
        // Set after connecting, so these values reach the tool through Refresh and not through the
        // connection read. Values with distinct bytes, such as 0x00030405, make a swapped or
        // shifted byte show.
        rig.controller().setServiceInterval({33, 0x0102, 0x00030405, true});
        rig.service->Refresh();
        rig.run();
        const auto& r = rig.tool->configuration;
        EXPECT_EQ(r.Service_Time_Speed, 33) << fw;
        EXPECT_EQ(r.Service_Time, 0x0102) << fw;
        EXPECT_EQ(r.Service_Time_Cnt, 0x00030405) << fw;
        EXPECT_TRUE(r.Service_Time_Block) << fw;

        rig.service->setPointChanged(300);
        rig.service->blockChanged(false);
        rig.service->Set();
        rig.run();
        const auto s = rig.controller().serviceInterval();
        EXPECT_EQ(s.speed, 33) << fw;
        EXPECT_EQ(s.setPoint, 300) << fw;
        // 300 * 60 = 18000, with the speed kept at 33 and the block cleared.
        EXPECT_EQ(s.counter, 18000u) << fw;
        EXPECT_FALSE(s.blocked) << fw;
    }
}

}  // namespace
}  // namespace kx::test
