// The control word's one-shot commands, the injection-type detection window's course on virtual
// time, and the idle pictures' geometry.
#include <gtest/gtest.h>

#include <memory>

#include "engine_setup/control_word.h"
#include "engine_setup/idle_pictures.h"
#include "engine_setup/injection_detection.h"
#include "link/sequencer.h"
#include "support/virtual_timer_host.h"

namespace kx {
namespace {

// toSend() returns the standing value together with pending one-shot commands. acknowledged()
// drops only the commands that already went out, so a lost reply simply repeats them.
TEST(ControlWord, CommandsGoOutUntilAcknowledgedAndNeverAfter) {
    ControlWord w;
    w.set(ControlWord::ClearEmergencyCounter);
    EXPECT_EQ(w.toSend(), 2);
    // The reply was lost: the repeat still carries the command.
    EXPECT_EQ(w.toSend(), 2);
    w.acknowledged();
    EXPECT_EQ(w.value(), 0);
    // The detection's writes afterwards carry bit 0 alone.
    w.set(ControlWord::DetectInjection);
    EXPECT_EQ(w.toSend(), 1);
    w.acknowledged();
    EXPECT_EQ(w.value(), 1);  // bit 0 stays until the detection clears it
    w.set(ControlWord::ClearObdFactors | ControlWord::ClearEmergencyCounter);
    // Standing bit 1, plus ClearEmergencyCounter 2, plus ClearObdFactors 4, gives 7.
    EXPECT_EQ(w.toSend(), 7);
    w.acknowledged();
    EXPECT_EQ(w.toSend(), 1);
    // A command given after a write went out waits for the next one.
    w.set(ControlWord::ClearObdFactors);
    // No toSend came between the set and this acknowledgement, so ClearObdFactors stays pending: 1
    // | 4 = 5.
    w.acknowledged();
    EXPECT_EQ(w.toSend(), 5);
}

// The text lookup returns each key unchanged, so hints compare against raw keys. closedAt keeps
// the virtual time of the close request, and -1 means none came.
struct DetectionRig {
    explicit DetectionRig(bool atOnce = false) : atOnce(atOnce) {
        links += detection.operationRequested.connect([this](int op) { asked.push_back(op); });
        links += detection.forgetSavedData.connect([this] { ++forgotten; });
        links += detection.closeRequested.connect([this] { closedAt = host.nowMs(); });
    }
    test::VirtualTimerHost host;
    // Built from host, so host must be declared before it.
    std::unique_ptr<Timer> timer = host.createTimer("Timer_Inject_Detect", 1000);
    Configuration_Class configuration;
    ControlWord word;
    int rpm = 800;
    bool atOnce;
    // Declared after everything it refers to, since members are built in declaration order. The
    // lambdas read rpm and atOnce anew on every call.
    InjectionDetection detection{{*timer, configuration, word, [this] { return rpm; },
                                  [this] { return atOnce; },
                                  [](const std::string& key) { return key; }}};
    std::vector<int> asked;
    int forgotten = 0;
    std::int64_t closedAt = -1;
    Connections links;
};

// Below 600 or above 950 rpm, open() waits for idle and shows a hint. The 1000 ms timer then
// retries, and a start sets bit 0 and requests Op::InjectionDetection.
TEST(InjectionDetection, StartsOnlyWithTheEngineIdlingBetween600And950) {
    struct Case {
        int rpm;
        bool starts;
    };
    for (const Case c : {Case{599, false}, Case{600, true}, Case{950, true}, Case{951, false},
                         Case{0, false}}) {
        SCOPED_TRACE(c.rpm);
        DetectionRig rig;
        rig.rpm = c.rpm;
        rig.detection.open(true);
        EXPECT_EQ(rig.detection.stage() == InjectionDetection::Stage::Detecting, c.starts);
        EXPECT_EQ(rig.word.value(), c.starts ? 1 : 0);
        EXPECT_EQ(rig.asked, c.starts ? std::vector<int>{Op::InjectionDetection}
                                      : std::vector<int>{});
        if (!c.starts) {
            EXPECT_EQ(rig.detection.hint(),
                      std::to_string(c.rpm) +
                          " Dim_RPM_Short\n\rError_Engine_Idling Label_CFG_SaveMap_RPM_From 600 "
                          "Label_CFG_SaveMap_RPM_To 950");
            // The engine comes to idle: the next tick of the timer starts.
            rig.rpm = 800;
            // 999 ms is one short of the timer's interval, so the stage is still waiting; the next
            // millisecond fires the tick.
            rig.host.advance(999);
            EXPECT_EQ(rig.detection.stage(), InjectionDetection::Stage::WaitingIdle);
            rig.host.advance(1);
            EXPECT_EQ(rig.detection.stage(), InjectionDetection::Stage::Detecting);
        }
        // Forgotten when the window opened and again at the start.
        EXPECT_EQ(rig.forgotten, 2);
    }
}

// With atOnce true the rpm check is skipped, so even 3000 rpm starts detection.
TEST(InjectionDetection, FirmwareWithTheEmergencyStartBeginsWithoutIdle) {
    DetectionRig rig(true);
    rig.rpm = 3000;
    rig.detection.open(false);
    EXPECT_EQ(rig.detection.stage(), InjectionDetection::Stage::Detecting);
}

// MonoInject wins over NoSequentInject; NoSequentInject alone gives non-sequential, and neither
// flag gives sequential.
TEST(InjectionDetection, TheResultCountsDownThreeSecondsAndCloses) {
    struct Case {
        bool mono, noSequent;
        InjectionType type;
    };
    const Case cases[] = {{false, false, InjectionType::Sequential},
                          {false, true, InjectionType::NonSequential},
                          {true, false, InjectionType::Mono},
                          {true, true, InjectionType::Mono}};
    for (const Case& c : cases) {
        DetectionRig rig;
        rig.detection.open(true);
        rig.configuration.MonoInject = c.mono;
        rig.configuration.NoSequentInject = c.noSequent;
        rig.detection.operationStarted();
        // bitCleared leaves the control word at 0 before the result is shown.
        rig.detection.bitCleared();
        EXPECT_EQ(rig.word.value(), 0);
        const std::int64_t shown = rig.host.nowMs();
        rig.detection.showResult();
        EXPECT_EQ(rig.detection.result(), c.type);
        EXPECT_EQ(rig.detection.stage(), InjectionDetection::Stage::Result);
        EXPECT_EQ(rig.detection.countdown(), 3);
        // The countdown drops one per second: 3 at the start, 1 after 2000 ms.
        rig.host.advance(2000);
        EXPECT_EQ(rig.detection.countdown(), 1);
        rig.host.advance(5000);
        // The close request comes 3500 ms after showResult, though the clock ran on to 7000 ms.
        EXPECT_EQ(rig.closedAt, shown + 3500);
        rig.detection.close();
        EXPECT_FALSE(rig.detection.running());
    }
}

// Leaving before a result removes bit 0 alone. abandoned() keeps the ClearObdFactors command set
// earlier and ends in Interrupted.
TEST(InjectionDetection, ClosingOrAbandoningBeforeAResultTakesBitZeroBack) {
    {
        DetectionRig rig;
        rig.detection.open(true);
        ASSERT_EQ(rig.word.value(), 1);
        rig.detection.close();
        EXPECT_EQ(rig.word.value(), 0);
    }
    {
        DetectionRig rig;
        rig.word.set(ControlWord::ClearObdFactors);
        rig.detection.open(true);
        rig.detection.operationStarted();
        ASSERT_TRUE(rig.detection.pending());
        rig.detection.abandoned();
        EXPECT_EQ(rig.word.value(), ControlWord::ClearObdFactors);
        EXPECT_EQ(rig.detection.stage(), InjectionDetection::Stage::Interrupted);
        EXPECT_FALSE(rig.detection.pending());
    }
}

TEST(JetsPicture, ZonesAndMarkerFollowTheInjectorsIdleWindow) {
    // VALTEK 3 Om: 4500 .. 5500 µs, the scale runs from 3500 to 6500 µs.
    const InjectionWindow valtek = injectorWindow("VALTEK 3 Om");
    // At 300 px the 3000 µs scale is 10 µs per pixel. 4500 maps to 100 and 5500 to 200, the
    // acceptable bands reach 500 µs further on each side to 50 and 250, and a gas time of 5000
    // centres the 6 px marker on 150.
    const JetsPicture p = jetsPicture(300, valtek, 800, 5000);
    ASSERT_TRUE(p.visible);
    ASSERT_EQ(p.zones.size(), 4u);
    EXPECT_EQ(p.zones[0], (JetsSpan{0, 300, JetsUnacceptableColour}));
    EXPECT_EQ(p.zones[1], (JetsSpan{50, 100, JetsAcceptableColour}));
    EXPECT_EQ(p.zones[2], (JetsSpan{200, 250, JetsAcceptableColour}));
    EXPECT_EQ(p.zones[3], (JetsSpan{100, 200, JetsRecommendedColour}));  // the middle third
    EXPECT_EQ(p.marker, (JetsSpan{147, 153, JetsMarkerColour}));

    struct Case {
        int gas;
        std::optional<JetsSpan> marker;
    };
    // The marker keeps its 6 px width but stays inside the picture. 3520 maps to x 2, whose span
    // would start past the left edge, so it moves to 1..7; on the right it stops at 294..300.
    const Case cases[] = {
        {3000, JetsSpan{1, 7, JetsMarkerColour}},        // left of the picture
        {3520, JetsSpan{1, 7, JetsMarkerColour}},        // too near the left edge
        {9000, JetsSpan{294, 300, JetsMarkerColour}},    // right of it
        {6490, JetsSpan{294, 300, JetsMarkerColour}},
        {0, std::nullopt},                               // no gas time
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jetsPicture(300, valtek, 800, c.gas).marker, c.marker) << c.gas;
    }
    // The picture hides from 1200 rpm upwards; 1199 still shows it.
    EXPECT_FALSE(jetsPicture(300, valtek, 1200, 5000).visible);
    EXPECT_TRUE(jetsPicture(300, valtek, 1199, 5000).visible);
    // An unknown injector falls back to a window starting at 4000 µs.
    EXPECT_EQ(injectorWindow("no such injector").low, 4000);
}

TEST(LambdaTrace, HeightsScaleWithTheDivisorAndTheOldestSampleLeaves) {
    // The full scale is 500 divided by the divisor and truncated, so 3 gives 166. Divisors such as
    // 0, 11 and -2 fall back to 500.
    EXPECT_EQ(lambdaFullScale(5), 100);   // "0 - 1 V"
    EXPECT_EQ(lambdaFullScale(1), 500);   // "0 - 5 V +"
    EXPECT_EQ(lambdaFullScale(3), 166);   // "0,8 - 1,6 V"
    EXPECT_EQ(lambdaFullScale(0), 500);
    EXPECT_EQ(lambdaFullScale(11), 500);
    EXPECT_EQ(lambdaFullScale(-2), 500);

    LambdaTrace main = LambdaTrace::mainWindow();
    main.resize(200, 54);
    main.add(50, 5);
    // The main window keeps a 2 px margin: 54 - 50 * (54 - 4) / 100 - 2 = 27.
    EXPECT_EQ(main.rows().back(), 27);
    LambdaTrace dash = LambdaTrace::dashboard();
    dash.resize(160, 54);
    dash.add(50, 5);
    // The dashboard trace uses a 1 px margin and a 52 px scale.
    EXPECT_EQ(dash.rows().back(), 54 - 50 * 52 / 100 - 1);
    for (int i = 0; i < 150; ++i) {
        main.add(i, 5);
    }
    // A width of 200 with an x step of 2.0 holds 100 samples. After 151 adds the oldest 51 are
    // gone, so the front is the loop's sample 50.
    ASSERT_EQ(main.rows().size(), 100u);
    EXPECT_EQ(main.rows().front(), 54 - 50 * 50 / 100 - 2);  // sample 50 of the loop
    EXPECT_DOUBLE_EQ(main.xStep(), 2.0);
    main.resize(300, 54);
    // A resize discards every stored sample.
    EXPECT_TRUE(main.rows().empty());
}

}  // namespace
}  // namespace kx
