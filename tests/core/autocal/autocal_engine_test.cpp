// The autocalibration's sense of time: durations in passes of the main cycle.
#include <gtest/gtest.h>

#include "autocal/autocal_engine.h"

namespace kx {
namespace {

TEST(AutocalEngine, DurationsBecomePassesOfAtLeastThree) {
    struct Case {
        int replyDelay, compensation, ms, ticks;
    };
    const Case cases[] = {
        {60, 0, 2000, 33},     // a 2 s pause at 60 ms per pass
        {60, 0, 100, 3},       // below three passes: three
        {60, 100, 2000, 12},   // the defaults: 160 ms per pass
        {60, 100, 500, 3},     // the transmission wait
        {60, -100, 2000, 2000},  // a compensation that would make passes last no time: 1 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.replyDelay << "+" << c.compensation << " " << c.ms);
        CalibrationMap map;
        Configuration_Class config;
        Settings_Class settings;
        settings.Reply_Delay = c.replyDelay;
        settings.Delay_Compensation = c.compensation;
        LiveData live;
        RunFlags run;
        Autocalibration engine({map, config, settings, live, run, nullptr, nullptr, nullptr,
                                nullptr, nullptr});
        EXPECT_EQ(engine.ticksOf(c.ms), c.ticks);
    }
}

}  // namespace
}  // namespace kx
