/*
 * Tests the calibration map from start to finish. They cover the default points chosen per
 * injector and fuel, the checks on a map's bounds and shape, segment and gas factors, interpolated
 * gas time, and rescaling about an anchor point. They also cover the byte records written to the
 * controller and the replies decoded from it, the firmware ranges that carry an idling marker, and
 * storing the map and the MAP band tables in a key/value file. configWith and defaultMap build the
 * maps most tests start from. calibrationBlock and calibrationReply build the outgoing records and
 * a controller's reply byte by byte, so each test can check exact offsets.
 */
#include "calibration/calibration_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/catalogues.h"

namespace kx {
namespace {

// Sets only the three fields the default-map code is tested on; every other setting keeps its
// default-constructed value.
Configuration_Class configWith(const std::string& injector, bool lpg, bool pmc = false) {
    Configuration_Class c;
    c.Inject_Type = injector;
    c.LPG_on = lpg;
    c.Inject_PMC = pmc;
    return c;
}

// With "ANOTHER" and LPG this gives gas points 2000…25000 and the default petrol points, the map
// most tests begin from.
CalibrationMap defaultMap(const std::string& injector = "ANOTHER", bool lpg = true) {
    CalibrationMap map;
    applyDefaultMap(map, configWith(injector, lpg));
    return map;
}

// --- Defaults ------------------------------------------------------------------------------------

TEST(CalibrationDefaults, WorkedMapsForEachOffsetOnLpgAndCng) {
    struct Case {
        const char* injector;
        bool lpg;
        bool pmc;
        MapPoints gas;
    };
    // Points 0–5 are the offset plus 0, 1840, 3680, 5520, 8280 and 11040; only points 6–8 depend
    // on the fuel. For example, ANOTHER is 16720/20400/25000 on LPG against 14440/15880/17680 on
    // CNG. The PMC flag turns ANOTHER's 2000 offset into 1000, and an unknown injector falls back
    // to 2000.
    const Case cases[] = {
        {"ANOTHER", true, false, {2000, 3840, 5680, 7520, 10280, 13040, 16720, 20400, 25000}},
        {"ANOTHER", false, false, {2000, 3840, 5680, 7520, 10280, 13040, 14440, 15880, 17680}},
        {"DYMCO", false, false, {1500, 3340, 5180, 7020, 9780, 12540, 13440, 14880, 16680}},
        {"DYMCO", true, false, {1500, 3340, 5180, 7020, 9780, 12540, 16220, 19900, 24500}},
        {"KEIHIN", true, false, {1000, 2840, 4680, 6520, 9280, 12040, 15720, 19400, 24000}},
        {"KEIHIN", false, false, {1000, 2840, 4680, 6520, 9280, 12040, 13440, 14880, 16680}},
        {"ANOTHER", true, true, {1000, 2840, 4680, 6520, 9280, 12040, 15720, 19400, 24000}},
        {"no such injector", true, false,
         {2000, 3840, 5680, 7520, 10280, 13040, 16720, 20400, 25000}},
    };
    // `map` is built without PMC and checks only the parts the injector leaves alone; the gas
    // points are checked on `withPmc`, which carries the case's PMC flag.
    for (const Case& c : cases) {
        const CalibrationMap map = defaultMap(c.injector, c.lpg);
        CalibrationMap withPmc;
        applyDefaultMap(withPmc, configWith(c.injector, c.lpg, c.pmc));
        EXPECT_EQ(withPmc.Gas_Point, c.gas) << c.injector << (c.lpg ? " LPG" : " CNG");
        EXPECT_EQ(map.Petrol_Point, DefaultPetrolPoints);
        EXPECT_TRUE(map.LastPointOnRightBorder);
    }
}

TEST(CalibrationDefaults, EveryCataloguedInjectorGetsItsOffset) {
    // Injectors named here must get a 1000 µs or 1500 µs offset; every other catalogue entry must
    // get 2000 µs.
    const std::vector<std::string> oneMs{"VALTEK 1 Om", "PLANIjet", "KEIHIN", "CGS", "LOVATO K"};
    const std::vector<std::string> oneAndHalfMs{"RAIL IG3 2.8 Om", "DYMCO",      "OMVL 3 Om",
                                                "HANA 3 Om",       "HANA 1.9 Om", "RAIL IG7",
                                                "LOVATO J",        "BARRACUDA"};
    const auto in = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    for (const bool lpg : {true, false}) {
        for (const auto& entry : injectorCatalogue()) {
            const std::string name = entry.name;
            const int offset = in(oneMs, name) ? 1000 : in(oneAndHalfMs, name) ? 1500 : 2000;
            const MapPoints gas = defaultGasPoints(configWith(name, lpg));
            EXPECT_EQ(gas[0], offset) << name;
            // Point 5 lies 11040 µs above the offset, e.g. 2000 + 11040 = 13040 for ANOTHER.
            EXPECT_EQ(gas[5], 11040 + offset) << name;
            // An empty fault string means the pair of point sets is sound.
            EXPECT_EQ(mapShapeFault(DefaultPetrolPoints, gas), "") << name;
        }
    }
}

// --- Validation and shape ------------------------------------------------------------------------

TEST(CalibrationValidation, AMapOutsideItsBoundsSpringsBack) {
    struct Case {
        const char* what;
        int point;
        int gas;
        bool valid;
    };
    // Point 0 may sit at zero but not below it. Middle points must stay under 32000, while
    // validateMap still accepts the last point at or above 32000.
    const Case cases[] = {
        {"gas 0 at zero", 0, 0, true},
        {"gas 0 below zero", 0, -1, false},
        {"middle point just below the top", 7, 31999, true},
        {"middle point at the top", 7, 32000, false},
        {"last point at the top", 8, 32000, true},
        {"last point above the top", 8, 32001, true},
        {"last point below zero", 8, -5, false},
    };
    for (const Case& c : cases) {
        CalibrationMap map = defaultMap();
        const MapPoints before = map.Gas_Point;
        map.Gas_Point[c.point] = c.gas;
        // A valid map is copied into Gas_Point_Backup; an invalid one springs back to the points
        // it held before the edit.
        EXPECT_EQ(validateMap(map), c.valid) << c.what;
        if (c.valid) {
            EXPECT_EQ(map.Gas_Point_Backup[c.point], c.gas) << c.what;
        } else {
            EXPECT_EQ(map.Gas_Point, before) << c.what;
        }
    }
}

TEST(CalibrationValidation, ShapeOfAMapToSend) {
    struct Case {
        const char* what;
        int petrolPoint;
        int petrol;
        int gasPoint;
        int gas;
        bool sound;
    };
    // A sound map has petrol point 0 at zero, petrol strictly rising and not past 25000, and no
    // negative gas. Only the last gas point may reach 32000, and 70000 is too far even for it.
    const Case cases[] = {
        {"default", 1, 2000, 1, 3840, true},
        {"point 0 off zero", 0, 100, 1, 3840, false},
        {"petrol equal to its neighbour", 3, 4000, 1, 3840, false},
        {"petrol falling", 5, 8000, 1, 3840, false},
        {"petrol beyond the border", 8, 25001, 1, 3840, false},
        {"petrol that would set the marker bit", 8, 40000, 1, 3840, false},
        {"negative gas", 1, 2000, 4, -1, false},
        {"middle gas at the top", 1, 2000, 7, 32000, false},
        {"last gas at the top", 1, 2000, 8, 32000, true},
        {"last gas beyond the top", 1, 2000, 8, 70000, false},
    };
    for (const Case& c : cases) {
        MapPoints petrol = DefaultPetrolPoints;
        MapPoints gas = defaultGasPoints(configWith("ANOTHER", true));
        petrol[c.petrolPoint] = c.petrol;
        gas[c.gasPoint] = c.gas;
        EXPECT_EQ(mapShapeFault(petrol, gas).empty(), c.sound) << c.what;
    }
}

// --- Factors and the map's gas time --------------------------------------------------------------

TEST(CalibrationFactors, SegmentAndGasFactorsOfTheDefaultMap) {
    CalibrationMap map = defaultMap();
    computeSegmentFactors(map);
    computeGasFactors(map);
    // Segment k's factor is its gas rise over its petrol width. Segment 1 runs 0→2000 µs on petrol
    // and 2000→3840 on gas, so 1840/2000 = 0.92; segment 8 rises 20400→25000 over 20000→25000.
    EXPECT_DOUBLE_EQ(map.SegmentFactor[0], 1.0);
    EXPECT_DOUBLE_EQ(map.SegmentFactor[1], 0.92);
    EXPECT_DOUBLE_EQ(map.SegmentFactor[8], 4600.0 / 5000.0);
    // The gas factor is gas × 10000 / petrol. Point 0 has zero petrol, so it copies point 1's
    // factor.
    EXPECT_EQ(map.GasFactor[1], 19200);  // 3840 * 10000 / 2000
    EXPECT_EQ(map.GasFactor[0], map.GasFactor[1]);
    EXPECT_EQ(map.GasFactor[8], 10000);

    // Back from factors: point 0 keeps the offset, a result beyond the top is held at it.
    map.GasFactor[4] = 20000;
    map.GasFactor[8] = 13000;  // 32500 µs
    gasPointsFromFactors(map);
    EXPECT_EQ(map.Gas_Point[0], 2000);
    // 20000 × 9000 / 10000 = 18000 µs at petrol point 4.
    EXPECT_EQ(map.Gas_Point[4], 18000);
    EXPECT_EQ(map.Gas_Point[8], 32000);
    // Point 8 would be 13000 × 25000 / 10000 = 32500, so it is held at 32000 and its factor is
    // recomputed as 32000 × 10000 / 25000.
    EXPECT_EQ(map.GasFactor[8], 12800);
}

TEST(CalibrationFactors, GasTimeAlongTheSegments) {
    const CalibrationMap map = defaultMap();
    struct Case {
        int petrol;
        int gas;
    };
    // Petrol below zero is read as zero. 10500 falls in segment 5 (9000→12000 petrol, 10280→13040
    // gas), giving 10280 + 1500 × 2760 / 3000 = 11660. Beyond 25000 the last slope of 0.92 carries
    // on, so 26000 gives 25920.
    const Case cases[] = {{0, 2000},      {-50, 2000},     {1000, 2920}, {2000, 3840},
                          {10500, 11660}, {25000, 25000}, {26000, 25920}};
    for (const Case& c : cases) {
        EXPECT_EQ(mapGasTime(map, c.petrol), c.gas) << c.petrol;
    }
}

// --- Rescaling -----------------------------------------------------------------------------------

TEST(CalibrationRescale, GasAboutAnAnchor) {
    CalibrationMap map = defaultMap();
    // Point 0 to 3000 about point 8: the rest follow in proportion to their distance from 25000.
    ASSERT_TRUE(rescaleGas(map, 8, 0, 3000, 0, 7));
    EXPECT_EQ(map.Gas_Point, (MapPoints{3000, 4760, 6520, 8280, 10920, 13560, 17080, 20600, 25000}));

    // Limited to the axis.
    map = defaultMap();
    // Anchor 0 with point 8 asked for 40000: the scale is cut so the last point lands on the top
    // of the axis, and the anchor stays at 2000.
    ASSERT_TRUE(rescaleGas(map, 0, 8, 40000, 1, 8));
    EXPECT_EQ(map.Gas_Point[8], GasTimeRange);
    EXPECT_EQ(map.Gas_Point[0], 2000);

    // Anchor and reference at one gas time: nothing moves.
    map = defaultMap();
    map.Gas_Point[3] = map.Gas_Point[8];
    const MapPoints before = map.Gas_Point;
    // With anchor and reference at one gas time there is no distance to scale by; the call reports
    // false and leaves the points untouched.
    EXPECT_FALSE(rescaleGas(map, 8, 3, 1000, 0, 7));
    EXPECT_EQ(map.Gas_Point, before);
}

TEST(CalibrationRescale, PetrolAboutAnAnchor) {
    CalibrationMap map = defaultMap();
    // Anchor 0 and last point 20000 scale every petrol point by 20000 / 25000 = 0.8.
    ASSERT_TRUE(rescalePetrol(map, 0, 20000));
    EXPECT_EQ(map.Petrol_Point,
              (MapPoints{0, 1600, 3200, 4800, 7200, 9600, 12800, 16000, 20000}));

    map = defaultMap();
    // Points at or below the anchor keep their times. Point 5 becomes 9000 + 3000 × 10000 / 16000
    // = 10875.
    ASSERT_TRUE(rescalePetrol(map, 4, 19000));  // 9000 + (m - 9000) * 10000 / 16000
    EXPECT_EQ(map.Petrol_Point,
              (MapPoints{0, 2000, 4000, 6000, 9000, 10875, 13375, 15875, 19000}));

    map = defaultMap();
    // The anchor is the last point itself, so there is nothing to scale toward and the petrol
    // points stay at their defaults.
    EXPECT_FALSE(rescalePetrol(map, 8, 20000));
    EXPECT_EQ(map.Petrol_Point, DefaultPetrolPoints);
}

// --- Transfer ------------------------------------------------------------------------------------

// The records of the block write as the request carries them, the car identifier last.
std::vector<std::uint8_t> calibrationBlock(CalibrationMap& map, std::uint16_t carId) {
    // Factor records are read from SegmentFactor, so the factors must be computed before any
    // record is built.
    computeSegmentFactors(map);
    std::vector<std::uint8_t> out;
    for (const std::uint8_t code : calibrationRecordCodes()) {
        // Code 95 carries the car identifier passed in, not a map value; every other code must
        // yield a value from the map.
        const std::uint16_t v = code == 95 ? carId : calibrationRecordValue(map, code).value();
        // Each record is three bytes: the code, then the value high byte first.
        out.insert(out.end(), {code, static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v & 0xFF)});
    }
    return out;
}

// The reply to the calibration read as a controller of `firmware` sends it.
std::vector<std::uint8_t> calibrationReply(const std::vector<std::array<unsigned, 3>>& points,
                                           int firmware) {
    // The reply starts with the two header bytes 26, 37. Each point then follows as three 16-bit
    // words.
    std::vector<std::uint8_t> reply{26, 37};
    for (const auto& point : points) {
        for (const unsigned word : point) {
            const auto hi = static_cast<std::uint8_t>(word >> 8);
            const auto lo = static_cast<std::uint8_t>(word & 0xFF);
            // Firmware 400 and above sends each word low byte first; older firmware sends it high
            // byte first.
            reply.push_back(firmware >= 400 ? lo : hi);
            reply.push_back(firmware >= 400 ? hi : lo);
        }
    }
    unsigned sum = 0;
    for (const auto b : reply) {
        sum += b;
    }
    // The closing byte is the low 8 bits of the sum of every byte before it, header included.
    reply.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    return reply;
}

TEST(CalibrationTransfer, BlockCarriesEveryRecordInOrder) {
    CalibrationMap map = defaultMap();
    map.IdleMarkerFirmware = true;
    map.IdlePointIndex = 2;
    const auto block = calibrationBlock(map, 0x1234);
    EXPECT_EQ(calibrationBlockLength(), 87);
    // 28 three-byte records make 84 bytes; the length calibrationBlockLength reports is 3 more
    // than that.
    ASSERT_EQ(block.size(), 84u);
    // Point 0: factor 1.0 as 128, gas 2000 (07 D0), petrol 0.
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 9),
              (std::vector<std::uint8_t>{97, 0, 128, 98, 0x07, 0xD0, 99, 0, 0}));
    // Point 2's petrol record: 4000 (0F A0) with the idling marker.
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 24, block.begin() + 27),
              (std::vector<std::uint8_t>{105, 0x8F, 0xA0}));
    // Point 6 follows point 5 with code 118; point 8's petrol is 25000 (61 A8).
    EXPECT_EQ(block[54], 118);
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 78, block.begin() + 81),
              (std::vector<std::uint8_t>{126, 0x61, 0xA8}));
    EXPECT_EQ(std::vector<std::uint8_t>(block.end() - 3, block.end()),
              (std::vector<std::uint8_t>{95, 0x12, 0x34}));

    // Without the marker firmware the idling point is not marked.
    map.IdleMarkerFirmware = false;
    // Byte 25 is the high byte of point 2's petrol, so it stays the plain 0x0F.
    EXPECT_EQ(calibrationBlock(map, 0)[25], 0x0F);
    // Codes of the adjustment factors and the car identifier are not the map's.
    for (const int code : {95, 96, 115, 116, 117, 127}) {
        EXPECT_FALSE(calibrationRecordValue(map, code)) << code;
    }
}

// A factor is carried as value × 128 in a 16-bit word. 30000 / 50 = 600 gives 76800, which cannot
// fit in the word, so the word saturates at 0xFFFF.
TEST(CalibrationTransfer, AFactorTooSteepForItsWordSaturates) {
    CalibrationMap map = defaultMap();
    // A 50 µs wide segment rising by 30000 µs: factor 600, 76800 as a word.
    map.Petrol_Point[1] = 1950;
    map.Petrol_Point[2] = 2000;
    map.Gas_Point[1] = 1000;
    map.Gas_Point[2] = 31000;
    const auto block = calibrationBlock(map, 0);
    // Bytes 18–20 are the factor record of point 2, the segment from 1950 to 2000.
    EXPECT_EQ(block[18], 103);
    EXPECT_EQ(block[19], 0xFF);
    EXPECT_EQ(block[20], 0xFF);
}

TEST(CalibrationTransfer, ReadBackInBothByteOrdersWithTheIdlingMarker) {
    for (const int firmware : {399, 400}) {
        std::vector<std::array<unsigned, 3>> points;
        for (int k = 0; k < MapPointCount; ++k) {
            // Each point k carries factor 100 + k, gas 2500 + 2900k and petrol 3000k. Point 3's
            // petrol also has the 0x8000 idling marker, which decoding must strip to give 9000.
            const unsigned petrol = static_cast<unsigned>(k * 3000);
            points.push_back({static_cast<unsigned>(100 + k), static_cast<unsigned>(2500 + k * 2900),
                              k == 3 ? petrol | 0x8000u : petrol});
        }
        CalibrationMap map = defaultMap();
        // Set so the test can show that decoding clears the selection to −1.
        map.SelectedPoint = 4;
        const auto reply = calibrationReply(points, firmware);
        const auto decoded = decodeCalibrationBlock(ByteReader(reply), firmware, map);
        EXPECT_TRUE(decoded.complete()) << firmware;
        EXPECT_EQ(decoded.idlePoint, 3);
        EXPECT_EQ(map.IdlePointIndex, 3);
        EXPECT_TRUE(map.IdlingChecked);
        EXPECT_EQ(map.Petrol_Point[3], 9000) << firmware;
        EXPECT_EQ(map.Gas_Point[8], 2500 + 8 * 2900) << firmware;
        // Segment 1's factor arrives as the word 101 and is divided by 128.
        EXPECT_DOUBLE_EQ(map.SegmentFactor[1], 101 / 128.0);
        EXPECT_EQ(map.SelectedPoint, -1);
        // Point 8's petrol arrives at 8 × 3000 = 24000, short of 25000, so the last point is no
        // longer on the right border.
        EXPECT_FALSE(map.LastPointOnRightBorder);  // point 8 at 24000
        EXPECT_EQ(map.Gas_Point_Backup, map.Gas_Point);
    }
}

TEST(CalibrationTransfer, AShortBlockKeepsThePointsItDoesNotCarry) {
    std::vector<std::array<unsigned, 3>> points;
    for (int k = 0; k < 6; ++k) {
        points.push_back({128, static_cast<unsigned>(3000 + k * 1000),
                          static_cast<unsigned>(k * 2000)});
    }
    // Six points at 6 bytes each make 36 data bytes after the header. Three more bytes are only
    // half a point.
    auto reply = calibrationReply(points, 449);
    // Half a point more: not taken either.
    reply.insert(reply.end() - 1, {1, 2, 3});
    CalibrationMap map = defaultMap();
    const auto decoded = decodeCalibrationBlock(ByteReader(reply), 449, map);
    EXPECT_EQ(decoded.pointsTaken, 6);
    EXPECT_FALSE(decoded.complete());
    // Point 5 is decoded as 3000 + 5 × 1000. Points 6–8 keep the default map's 16720 and 25000.
    EXPECT_EQ(map.Gas_Point[5], 8000);
    EXPECT_EQ(map.Gas_Point[6], 16720);
    EXPECT_EQ(map.Petrol_Point[8], 25000);
}

TEST(CalibrationTransfer, PointsTheControllerDidNotKeepAreNamed) {
    const CalibrationMap sent = defaultMap();
    CalibrationMap held = sent;
    // Identical maps give no shortfall lines.
    EXPECT_TRUE(calibrationWriteShortfalls(sent, held).empty());
    held.Gas_Point[4] = 9780;
    held.Petrol_Point[8] = 24000;
    held.IdlePointIndex = 3;  // not a time of the map
    // Each line names the file key, then the sent and the held value. IdlePointIndex is not
    // compared.
    EXPECT_EQ(calibrationWriteShortfalls(sent, held),
              (std::vector<std::string>{"Gas_Point_4 10280 sent, 9780 held",
                                        "Petrol_Point_8 25000 sent, 24000 held"}));
}

TEST(CalibrationTransfer, IdlingBoxAfterAReadWithoutMarker) {
    for (const bool markerFirmware : {true, false}) {
        // No petrol word carries the 0x8000 marker. Every point has factor 128 and gas 3000, with
        // the default petrol times set just below.
        std::vector<std::array<unsigned, 3>> points(MapPointCount, {128, 3000, 0});
        for (int k = 0; k < MapPointCount; ++k) {
            points[k][2] = static_cast<unsigned>(DefaultPetrolPoints[k]);
        }
        CalibrationMap map = defaultMap();
        map.IdleMarkerFirmware = markerFirmware;
        decodeCalibrationBlock(ByteReader(calibrationReply(points, 449)), 449, map);
        EXPECT_TRUE(map.IdlingChecked);
        // Without a marker in the reply, the idling point comes out as 2 when the map's
        // marker-firmware flag is set and as 1 when it is not. Either way IdlingChecked is set.
        EXPECT_EQ(map.IdlePointIndex, markerFirmware ? 2 : 1);
        EXPECT_TRUE(map.LastPointOnRightBorder);
    }
}

TEST(CalibrationFirmware, IdlingMarkerRanges) {
    // These versions and those below sit on either side of each range edge, so an off-by-one at
    // any boundary fails one of the loops.
    for (const int fw : {155, 199, 253, 399, 407, 409, 430, 499, 507, 530, 607, 630, 799, 830, 899}) {
        EXPECT_TRUE(idleMarkerFirmware(fw)) << fw;
    }
    for (const int fw : {154, 200, 252, 400, 406, 410, 429, 500, 506, 510, 529, 600, 629, 800, 900}) {
        EXPECT_FALSE(idleMarkerFirmware(fw)) << fw;
    }
}

// --- Configuration file --------------------------------------------------------------------------

TEST(CalibrationFile, KeysInTheirOrderWithNumberedComments) {
    KeyValueTable table;
    // An existing map key and a key that is not the map's are both present before the write.
    table.SetKey("Petrol_Point_4", "1", "old");
    table.SetKey("PG_Temper", "30", "");
    const CalibrationMap map = defaultMap();
    writeCalibrationKeys(table, map, [](const std::string& key) {
        return key == "Gas_Point_Rem" ? "Gas point (mks)" : "Petrol point (mks)";
    });
    // PG_Temper stays first, followed by the 18 map keys in order. The old Petrol_Point_4 entry is
    // replaced, not duplicated, which gives 1 + 18 = 19.
    ASSERT_EQ(table.size(), 19u);
    EXPECT_EQ(table.entries()[0].key, "PG_Temper");
    EXPECT_EQ(table.entries()[1].key, "Gas_Point_0");
    EXPECT_EQ(table.entries()[1].value, "2000");
    // Each comment is the point index followed by the text the callback returns for Gas_Point_Rem
    // or Petrol_Point_Rem.
    EXPECT_EQ(table.entries()[1].comment, "0 Gas point (mks)");
    EXPECT_EQ(table.entries()[18].key, "Petrol_Point_8");
    EXPECT_EQ(table.entries()[18].value, "25000");
    EXPECT_EQ(table.entries()[18].comment, "8 Petrol point (mks)");

    // Keys a load counts as the map's, in any letter case.
    for (const char* key : {"gas_point_8", "PETROL_POINT_0", "Gas_Point_4"}) {
        EXPECT_TRUE(isCalibrationFileKey(key)) << key;
    }
    // Only indexes 0–8 in exactly the Gas_Point_/Petrol_Point_ form count as map keys.
    for (const char* key : {"Gas_Point_9", "Gas_Point_", "Petrol_Point_1x", "Gas_Points_1"}) {
        EXPECT_FALSE(isCalibrationFileKey(key)) << key;
    }
    // MAP band keys number from 1, so band 32 is accepted and band 0 is not.
    EXPECT_TRUE(isMapPointFileKey("map_petrol_32"));
    EXPECT_FALSE(isMapPointFileKey("MAP_Gas_0"));
}

TEST(CalibrationFile, LoadingTakesASoundMapAndOtherwiseTheDefaults) {
    const Configuration_Class cng = configWith("ANOTHER", false);
    // Every gas key is written, but only the first petrolKeys petrol keys.
    const auto fileWith = [](const MapPoints& petrol, const MapPoints& gas, int petrolKeys) {
        KeyValueTable t;
        for (int k = 0; k < MapPointCount; ++k) {
            t.SetKey("Gas_Point_" + std::to_string(k), std::to_string(gas[k]), "");
            if (k < petrolKeys) {
                t.SetKey("Petrol_Point_" + std::to_string(k), std::to_string(petrol[k]), "");
            }
        }
        return t;
    };
    const MapPoints petrol{0, 1500, 3000, 5000, 8000, 11000, 15000, 19000, 22000};
    const MapPoints gas{1800, 3500, 5000, 7000, 9500, 12500, 16000, 20000, 24000};
    MapPoints negative = gas;
    // A negative gas point or a falling petrol point must be refused as implausible.
    negative[2] = -10;
    MapPoints falling = petrol;
    falling[6] = 10000;

    struct Case {
        const char* what;
        MapPoints petrol;
        MapPoints gas;
        int petrolKeys;
        CalibrationFileLoad status;
    };
    const Case cases[] = {
        {"sound", petrol, gas, 9, CalibrationFileLoad::Loaded},
        {"eight petrol keys", petrol, gas, 8, CalibrationFileLoad::NotInFile},
        {"negative gas", petrol, negative, 9, CalibrationFileLoad::Implausible},
        {"falling petrol", falling, gas, 9, CalibrationFileLoad::Implausible},
    };
    for (const Case& c : cases) {
        CalibrationMap map = defaultMap();
        // An edit that must not survive a failed load: on failure the whole map returns to the CNG
        // defaults.
        map.Gas_Point[3] = 9999;
        const auto result = readCalibrationKeys(fileWith(c.petrol, c.gas, c.petrolKeys), map, cng);
        EXPECT_EQ(result.status, c.status) << c.what;
        if (c.status == CalibrationFileLoad::Loaded) {
            EXPECT_EQ(map.Petrol_Point, petrol);
            EXPECT_EQ(map.Gas_Point, gas);
            EXPECT_EQ(map.Gas_Point_Backup, gas);
            // Petrol point 8 is 22000, so the loaded map's last point is off the right border.
            EXPECT_FALSE(map.LastPointOnRightBorder);
        } else {
            EXPECT_EQ(map.Gas_Point, defaultGasPoints(cng)) << c.what;
            EXPECT_EQ(map.Petrol_Point, DefaultPetrolPoints) << c.what;
            // A missing key reports no fault text; an implausible map does.
            EXPECT_EQ(result.fault.empty(), c.status == CalibrationFileLoad::NotInFile) << c.what;
        }
    }
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// --- Map points ----------------------------------------------------------------------------------

TEST(MapPoints, RepliesIn128MicrosecondStepsWithTheFirstByteFlagsCleared) {
    // Band 1 carries flags 0xC0 over 0x05; 255 is the largest value, 3264 (x 10 µs).
    const std::vector<std::uint8_t> reply{26, 40, 0xC5, 0x16, 0x00, 0xFF, 0x7F};
    // The six 9s are replaced: the table ends with one entry for each of the four value bytes, and
    // the last reply byte is not a value.
    std::vector<int> table{9, 9, 9, 9, 9, 9};
    decodeMapPointsReply(ByteReader(reply), table);
    // 0xC5 masked to 0x05 gives 5 × 128 µs = 64 (10 µs units). 0x16 = 22 gives 281.6, truncated to
    // 281. 0xFF gives 3264.
    EXPECT_EQ(table, (std::vector<int>{64, 281, 0, MaxMapPointValue}));
}

TEST(MapPoints, FileKeysHoldOnlyTheBandsWithAValue) {
    MapPointTables points;
    // Four bands, all zero.
    clearMapPoints(points, 4);
    points.gas[1] = 281;
    points.petrol[1] = 300;
    points.petrol[3] = 3264;
    KeyValueTable table;
    // A stale key for an empty band must disappear on writing.
    table.SetKey("MAP_Gas_3", "55", "stale");
    writeMapPointKeys(table, points, 4, [](const std::string& key) { return key + " text"; });
    std::vector<std::string> keys;
    for (const auto& e : table.entries()) {
        keys.push_back(e.key + "=" + e.value);
    }
    // Bands are written numbered from 1, gas before petrol within a band, and only where the value
    // is non-zero.
    EXPECT_EQ(keys, (std::vector<std::string>{"MAP_Gas_2=281", "MAP_Petrol_2=300",
                                              "MAP_Petrol_4=3264"}));
    // The comment comes from the callback, given the Gas_Rem key.
    EXPECT_EQ(table.entries()[0].comment, "MAP_Gas_Rem text");

    // Read back; a value the controller cannot report, or no number, is no value.
    table.SetKey("MAP_Gas_1", "3265", "");
    table.SetKey("MAP_Gas_4", "-1", "");
    table.SetKey("MAP_Petrol_1", "x", "");
    MapPointTables loaded;
    readMapPointKeys(table, loaded, 4);
    // The loaded tables hold four bands. The invalid entries for bands 1 and 4 read back as 0, and
    // band 2's 281 survives.
    EXPECT_EQ(loaded.gas, (std::vector<int>{0, 281, 0, 0}));
    EXPECT_EQ(loaded.petrol, (std::vector<int>{0, 300, 0, 3264}));
}

}  // namespace
}  // namespace kx
