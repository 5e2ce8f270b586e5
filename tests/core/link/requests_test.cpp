/*
 * Tests for the frame builders of the link requests. RequestRig wires a tool rig, run flags and
 * RequestBuilders together, and can give the builders hooks that answer with distinct values. Its
 * build() clears the transmit length and the announced reply length, then asks the builders for
 * one code. The tests use it three ways: they print every frame of codes 30 to 180 and match the
 * text against a stored baseline, check that each code from 34 to 176 has exactly one catalogue
 * descriptor, and count how often each hook is called per request.
 */
#include "link/requests.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "link/frame_exchange.h"
#include "link/sequencer.h"
#include "support/baseline.h"
#include "support/tool_fixture.h"

namespace kx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::filesystem::path BaselineDir = std::filesystem::path(KX_TEST_DATA_DIR) / "baseline";

// Builders whose owners answer with values that differ from each other and from the defaults,
// so that a byte taken from the wrong place shows. Without owners every supply point stays empty.
struct RequestRig {
    explicit RequestRig(bool owners = true) {
        rig.ex().SentFrame[0] = FrameTypeKx;
        auto& r = builders;
        r.lengths = {40, 62, 36, 21, 32, 34, 64};
        r.IdentLength = 46;
        r.firmwareVersion = 449;
        auto& seq = rig.tool->sequencer;
        seq.ParameterList = {65, 70, 95};
        seq.FrameLengthRegister = 11;
        // Without owners the early return leaves every hook empty and the run flags at their
        // defaults.
        if (!owners) {
            return;
        }
        run.ControllerState = 2;
        run.AutocalibrationActive = true;
        auto& h = builders;
        h.injectorButtons = [] {
            return std::array<bool, 8>{true, false, true, false, false, true, false, true};
        };
        h.injectorCount = [] { return 8; };
        h.directInjectionOpen = [] { return false; };
        h.strokeTicked = [] { return true; };
        h.extendedAutocalibration = [] { return true; };
        h.configurationName = [] {
            return std::array<std::uint8_t, 8>{'K', 'X', '0', '0', '0', '0', '1', '2'};
        };
        // For the listed code 65 this gives 65 * 257 + 3 = 16708, or 0x4144, whose two bytes
        // differ, so swapped bytes show in the frame.
        h.encodeParameter = [](int code) -> std::optional<std::uint16_t> {
            if (code == 99) {
                return std::nullopt;
            }
            return static_cast<std::uint16_t>(code * 257 + 3);
        };
        h.rpmTableSize = [] { return std::pair<std::uint8_t, std::uint8_t>{0x12, 0x34}; };
        h.rpmTableRemaining = [] { return 70; };
        // A count of 3 yields 0x80, 0x81, 0x82, so the chunk's length and order are both visible
        // in the frame.
        h.rpmTableChunk = [](int count) {
            Bytes chunk(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) {
                chunk[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x80 + i);
            }
            return chunk;
        };
        h.controlWord = [] { return std::uint16_t{0xA55A}; };
        h.passwordArea = [] {
            std::array<std::uint8_t, 64> area{};
            for (std::size_t i = 0; i < area.size(); ++i) {
                area[i] = static_cast<std::uint8_t>(i * 3);
            }
            return area;
        };
        h.serviceIntervalData = [] { return Bytes{0, 30, 0x00, 0x64, 0x80, 0x00, 0x17, 0x70}; };
        h.directInjectionData = [] { return Bytes{1, 2, 3, 4, 5, 6, 7, 8}; };
        h.obdSetupData = [] { return Bytes{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16}; };
        h.obdIdentifiers = [] { return Bytes{0x7E, 0x80, 0x7E, 0x00}; };
    }

    // The frame built for a code, with its checksum, and the reply length it announced.
    std::pair<Bytes, int> build(int code) {
        // Clearing both values first lets a code that builds nothing come back as an empty frame
        // with reply -1, which the baseline dump relies on.
        rig.ex().TxLength = 0;
        rig.ex().RxExpectedLength = -1;
        builders.request(code);
        const auto& tx = rig.ex().TxBuffer;
        return {Bytes(tx.begin(), tx.begin() + rig.ex().TxLength), rig.ex().RxExpectedLength};
    }

    // Members are built in declaration order, so rig and run must stay above builders, whose
    // initialiser takes references into them.
    ToolRig rig;
    RunFlags run;
    RequestBuilders builders{
        {rig.ex(), rig.tool->sequencer, run, rig.tool->statusLine, rig.tool->textService}};
};

// Every frame the builders make, byte for byte, with the reply length each announces: once with
// owners that answer, once with no owner at all (every hook empty) on firmware 4.00 and an empty
// parameter list. Codes outside the catalogue build nothing.
TEST(RequestBuilders, EveryFrameMatchesTheBaseline) {
    std::string text;
    const auto dump = [&text](RequestRig& r, const char* title) {
        text += std::string("# ") + title + "\n";
        // The range runs a few codes past both ends of the catalogue (34 to 176), so the "builds
        // nothing" lines are in the baseline too.
        for (int code = 30; code <= 180; ++code) {
            const auto [frame, reply] = r.build(code);
            if (frame.empty() && reply < 0) {
                text += std::to_string(code) + " builds nothing\n";
                continue;
            }
            char head[48];
            std::snprintf(head, sizeof head, "%d reply %d:", code, reply);
            text += head;
            for (const std::uint8_t b : frame) {
                char hex[4];
                // " %02X" writes three characters plus the terminator, which fills hex exactly.
                std::snprintf(hex, sizeof hex, " %02X", b);
                text += hex;
            }
            text += "\n";
        }
    };
    RequestRig answering;
    dump(answering, "owners answering");
    RequestRig none(false);
    // Firmware 400, an empty parameter list and a zero frame length register cover the fallback
    // branches that the answering rig never reaches.
    none.builders.firmwareVersion = 400;
    none.rig.tool->sequencer.ParameterList.clear();
    none.rig.tool->sequencer.FrameLengthRegister = 0;
    dump(none, "no owners");
    EXPECT_TRUE(matchesBaseline(text, BaselineDir / "request_frames.txt"));
}

TEST(RequestBuilders, TheCatalogueHasOneDescriptorPerCode) {
    for (int code = 0; code <= 255; ++code) {
        const RequestDescriptor* d = RequestBuilders::find(code);
        const bool inCatalogue = code >= 34 && code <= 176;
        ASSERT_EQ(d != nullptr, inCatalogue) << code;
        if (d == nullptr) {
            continue;
        }
        EXPECT_TRUE(code >= d->code && code <= d->lastCode) << code;
        EXPECT_FALSE(d->name.empty()) << code;
        int holders = 0;
        // Counting every descriptor whose range holds the code proves that no two ranges overlap
        // and that find() cannot pick the wrong one.
        for (const RequestDescriptor& other : RequestBuilders::catalogue()) {
            holders += code >= other.code && code <= other.lastCode ? 1 : 0;
        }
        EXPECT_EQ(holders, 1) << code;
    }
    // The replies that are decoded today name their decoder.
    for (const int code : {35, 36, 44, 48, 57, 59}) {
        EXPECT_FALSE(RequestBuilders::find(code)->decoder.empty()) << code;
    }
}

// An owner is asked once for what a request carries: the reply length of the RPM table read comes
// from the count the request asks for, not from asking again.
TEST(RequestBuilders, EachOwnerIsAskedOncePerRequest) {
    RequestRig r;
    std::map<std::string, int> asked;
    auto& h = r.builders;
    // Each wrapper captures the name pointer and the original hook, bumps the count, then forwards
    // its arguments unchanged, so the frames stay the same as without counting.
    const auto count = [&asked](const char* name, auto hook) {
        return [&asked, name, hook](auto... args) {
            ++asked[name];
            return hook(args...);
        };
    };
    h.injectorButtons = count("injectorButtons", h.injectorButtons);
    h.configurationName = count("configurationName", h.configurationName);
    h.encodeParameter = count("encodeParameter", h.encodeParameter);
    h.rpmTableSize = count("rpmTableSize", h.rpmTableSize);
    h.rpmTableRemaining = count("rpmTableRemaining", h.rpmTableRemaining);
    h.rpmTableChunk = count("rpmTableChunk", h.rpmTableChunk);
    h.controlWord = count("controlWord", h.controlWord);
    h.passwordArea = count("passwordArea", h.passwordArea);
    h.serviceIntervalData = count("serviceIntervalData", h.serviceIntervalData);
    h.directInjectionData = count("directInjectionData", h.directInjectionData);
    h.obdSetupData = count("obdSetupData", h.obdSetupData);
    h.obdIdentifiers = count("obdIdentifiers", h.obdIdentifiers);
    // Taken once, before the loop, because the parameter list is not changed by building.
    const std::size_t listed = r.rig.tool->sequencer.ParameterList.size();
    for (int code = 34; code <= 176; ++code) {
        asked.clear();
        r.build(code);
        // Only hooks that were actually called appear in the map, so a code that asks no owner
        // checks nothing here.
        for (const auto& [name, times] : asked) {
            // Codes 50 to 52 encode each listed parameter, so with three parameters
            // encodeParameter is expected three times for these codes.
            const bool perCode = name == "encodeParameter" && code >= 50 && code <= 52;
            EXPECT_EQ(times, perCode ? static_cast<int>(listed) : 1) << name << " for " << code;
        }
    }
    asked.clear();
    // requestState is checked on its own because it lies outside the code loop above.
    r.builders.requestState(2);
    EXPECT_EQ(asked["injectorButtons"], 1);
}

}  // namespace
}  // namespace kx::test
