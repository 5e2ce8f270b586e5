/*
 * Tests the dashboard editor and its value functions. Dashboard holds a Design of free objects and
 * instruments and edits it through a selection given as a kind number and an index. Editing is
 * allowed only while a callback agrees. It loads from and saves to a design file, reporting
 * problems and missing files through signals. DashboardRig places a board in a temporary folder
 * and collects its problem messages. ValuesRig fills DashboardInputs with live data,
 * configuration, ranges and a text lookup, which the free functions turn into box texts, range
 * colours, visibility, gauge readings and quick-pick placements.
 */
#include "dashboard/dashboard.h"

#include <gtest/gtest.h>

#include "dashboard/dashboard_values.h"
#include "support/temp_dir.h"

namespace kx {
namespace {

// A dashboard in a temporary folder, editing allowed unless a test says otherwise.
struct DashboardRig : ::testing::Test {
    test::TempDir dir;
    bool allowed = true;
    std::vector<std::string> problems;
    // The editing gate reads allowed on each call, so a test can revoke editing mid-way.
    Dashboard board{{dir.path() / "Design", dir.path() / "Config_F1", [this] { return allowed; }}};
    // Declared after board, so this connection is destroyed before the board it listens to.
    ScopedConnection problemLink =
        board.problem.connect([this](const std::string& p) { problems.push_back(p); });

    std::filesystem::path file() const { return dir.path() / "Design" / "F1_Design_PM.ini"; }

    // Five data boxes told apart by their data type 1..5; text boxes likewise.
    void fill() {
        // Data types 1 to 5 identify each box after copies and deletions reorder the lists; the
        // text list gets the same five.
        for (int i = 1; i <= 5; ++i) {
            FreeObject o;
            o.dataGen = i;
            o.rect = {10 * i, 10 * i, 50, 18};
            board.design.list(FreeKind::Data).push_back(o);
            board.design.list(FreeKind::Text).push_back(o);
        }
        // The tachometer gets a rectangle, so the instrument is present for selection as {12, 0}.
        board.design.instrument(Instrument::Tachometer) = DesignRect{10, 10, 103, 103};
    }
    std::vector<int> dataTypes() const {
        std::vector<int> out;
        for (const auto& o : board.design.list(FreeKind::Data)) {
            out.push_back(o.dataGen);
        }
        return out;
    }
};

// snap rounds up to the next multiple: 101 on grid 5 gives 105, and 4 gives 5. A grid of zero or
// less returns the value unchanged, and -3 rounds up to 0.
TEST_F(DashboardRig, SnapGoesToTheNextMultipleAboveAndNeverDividesByZero) {
    struct Case {
        int value, grid, expected;
    };
    const Case cases[] = {{101, 5, 105}, {100, 5, 100}, {0, 5, 0}, {4, 5, 5},
                          {101, 0, 101}, {101, -3, 101}, {-3, 5, 0}, {7, 1, 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(Dashboard::snap(c.value, c.grid), c.expected) << c.value << " grid " << c.grid;
    }
}

TEST_F(DashboardRig, MovingSnapsOnlyWithAnEffectiveGrid) {
    fill();
    struct Case {
        bool on;
        int step;
        int left, expected;
    };
    const Case cases[] = {{true, 5, 101, 105}, {true, 5, 100, 100}, {false, 5, 101, 101},
                          {true, 0, 101, 101}};
    for (const auto& c : cases) {
        board.design.gridOn = c.on;
        board.design.gridStep = c.step;
        // The index is 1-based for free objects: {2, 1} is the first data box, element 0.
        ASSERT_TRUE(board.select({2, 1}));
        ASSERT_TRUE(board.moveSelected(c.left, c.left));
        EXPECT_EQ(board.design.list(FreeKind::Data)[0].rect.left, c.expected);
        EXPECT_EQ(board.design.list(FreeKind::Data)[0].rect.top, c.expected);
    }
}

// Without an effective grid, width steps by 1; with grid 5 it steps by 5. Shrinking never ends
// below 1: 4 shrinks to 1, while 2 stays 2.
TEST_F(DashboardRig, ResizingStepsByTheGridAndNeverGoesBelowOne) {
    fill();
    struct Case {
        bool gridOn;
        int step;
        int from;
        bool grow;
        int expected;
    };
    const Case cases[] = {
        {false, 5, 50, true, 51}, {false, 5, 50, false, 49}, {true, 5, 50, true, 55},
        {true, 5, 4, false, 1},   {true, 5, 2, false, 2},    {false, 0, 3, false, 2},
        {true, 0, 50, true, 51},  // a grid of 0 steps by 1
    };
    for (const auto& c : cases) {
        board.design.gridOn = c.gridOn;
        board.design.gridStep = c.step;
        ASSERT_TRUE(board.select({12, 0}));
        board.design.instrument(Instrument::Tachometer)->width = c.from;
        board.resizeSelected(true, c.grow);
        EXPECT_EQ(board.design.instrument(Instrument::Tachometer)->width, c.expected)
            << "from " << c.from << " grid " << c.gridOn << "/" << c.step;
    }
}

// Copying {2, 3} appends an equal copy of the third box (type 3) and drops the selection. Deleting
// {2, 2} removes type 2 and shifts the rest down.
TEST_F(DashboardRig, CopyAppendsAndDeleteRenumbers) {
    fill();
    ASSERT_TRUE(board.select({2, 3}));
    ASSERT_TRUE(board.copySelected());
    EXPECT_EQ(dataTypes(), (std::vector<int>{1, 2, 3, 4, 5, 3}));
    EXPECT_EQ(board.design.list(FreeKind::Data)[5], board.design.list(FreeKind::Data)[2]);
    EXPECT_FALSE(board.selected());

    ASSERT_TRUE(board.select({2, 2}));
    ASSERT_TRUE(board.deleteSelected());
    EXPECT_EQ(dataTypes(), (std::vector<int>{1, 3, 4, 5, 3}));
    EXPECT_FALSE(board.selected());

    // Instruments are not copied; deleting one makes it absent.
    ASSERT_TRUE(board.select({12, 0}));
    EXPECT_FALSE(board.copySelected());
    ASSERT_TRUE(board.deleteSelected());
    EXPECT_FALSE(board.design.instrument(Instrument::Tachometer));
}

TEST_F(DashboardRig, ApplyMovesAFreeObjectToTheEndOfItsList) {
    fill();
    ASSERT_TRUE(board.select({1, 1}));
    // staged hands back a copy to edit; only applySelected writes it into the design.
    FreeObject staging = *board.staged({1, 1});
    staging.caption = "F1_DSG_Gas";
    ASSERT_TRUE(board.applySelected(staging));
    const auto& texts = board.design.list(FreeKind::Text);
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts.back().caption, "F1_DSG_Gas");
    // The applied text box moves to the end of the list, so the old second box, type 2, is now
    // first.
    EXPECT_EQ(texts.front().dataGen, 2);
}

// Kinds 0 and 13 are refused. A negative width is raised to 1, and the image path leading out of
// the folder is dropped. Kind 3 adds a picture and kind 5 turns on the lambda scope.
TEST_F(DashboardRig, CreateNeedsAKindAndRoomInIt) {
    EXPECT_FALSE(board.create(0, FreeObject{}));
    EXPECT_FALSE(board.create(13, FreeObject{}));
    FreeObject o;
    o.rect.width = -4;
    o.image = "../outside.jpg";
    ASSERT_TRUE(board.create(3, o));
    EXPECT_EQ(board.design.list(FreeKind::Picture)[0].rect.width, 1);
    EXPECT_TRUE(board.design.list(FreeKind::Picture)[0].image.empty());
    ASSERT_TRUE(board.create(5, o));
    EXPECT_TRUE(board.design.instrument(Instrument::LambdaScope));

    // Once a list holds MaxObjectsPerKind (100) entries, both create and copy are refused, and
    // create reports one problem.
    board.design.list(FreeKind::Draw).resize(MaxObjectsPerKind);
    problems.clear();
    EXPECT_FALSE(board.create(4, FreeObject{}));
    EXPECT_EQ(board.design.list(FreeKind::Draw).size(), 100u);
    EXPECT_EQ(problems.size(), 1u);
    ASSERT_TRUE(board.select({4, 7}));
    EXPECT_FALSE(board.copySelected());
}

// With editing disallowed, select fails. With it allowed, index 6 is past the five boxes.
TEST_F(DashboardRig, EditingOnlyWhileAllowed) {
    fill();
    allowed = false;
    EXPECT_FALSE(board.select({2, 1}));
    EXPECT_FALSE(board.moveSelected(50, 50));
    allowed = true;
    EXPECT_FALSE(board.select({2, 6}));  // no such object
    EXPECT_TRUE(board.select({2, 5}));
}

TEST_F(DashboardRig, ReloadClearsTheSelectionFirst) {
    fill();
    // Saving fails until load has given the board a file, even a file not yet written.
    ASSERT_TRUE(board.save() == false);  // no file chosen yet
    board.load(file());
    ASSERT_TRUE(board.save());
    ASSERT_TRUE(board.select({2, 5}));
    bool selectionWhenChanged = true;
    // The handler samples the selection at emission, proving it was cleared before changed fired.
    auto link = board.changed.connect([&] { selectionWhenChanged = board.selected().has_value(); });
    // The file now has fewer boxes: the old selection would point past the list.
    Design fewer = board.design;
    fewer.list(FreeKind::Data).resize(1);
    // The file is rewritten behind the board with a single data box, so the old index 5 would be
    // out of range.
    designTable(fewer).SaveTable(file());
    EXPECT_EQ(board.load(file()), Dashboard::LoadResult::Loaded);
    EXPECT_FALSE(board.selected());
    EXPECT_FALSE(selectionWhenChanged);
    EXPECT_FALSE(board.deleteSelected());
    EXPECT_EQ(board.design.list(FreeKind::Data).size(), 1u);
}

TEST_F(DashboardRig, SavedDesignReloadsTheSame) {
    board.load(file());
    // writeDefault writes the built-in design and makes it current.
    ASSERT_TRUE(board.writeDefault());
    EXPECT_EQ(board.design, defaultDesign());
    fill();
    ASSERT_TRUE(board.select({2, 2}));
    board.moveSelected(203, 101);
    board.resizeSelected(false, true);
    const Design edited = board.design;
    ASSERT_TRUE(board.save());
    board.design = Design{};
    ASSERT_EQ(board.load(file()), Dashboard::LoadResult::Loaded);
    EXPECT_EQ(board.design, edited);
}

// switchedOn fails with no file chosen. Once a file is chosen but absent, it writes and uses the
// built-in design; an existing file is loaded instead.
TEST_F(DashboardRig, SwitchingOnGivesAModelWithoutAFileTheBuiltInDesign) {
    EXPECT_FALSE(board.switchedOn());  // no model, no file
    board.load(file());
    ASSERT_TRUE(board.switchedOn());
    EXPECT_EQ(board.design, defaultDesign());
    // A design of the user's own is read, never overwritten.
    Design own;
    own.panelColour = 0x000000FF;
    designTable(own).SaveTable(file());
    ASSERT_TRUE(board.switchedOn());
    EXPECT_EQ(board.design, own);
}

// A missing file fires fileMissing once and returns Missing. The current design stays, and no
// problem is reported.
TEST_F(DashboardRig, AMissingFileKeepsTheDesignAndSaysSo) {
    fill();
    const Design before = board.design;
    int missing = 0;
    auto link = board.fileMissing.connect([&] { ++missing; });
    EXPECT_EQ(board.load(file()), Dashboard::LoadResult::Missing);
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(board.design, before);
    EXPECT_TRUE(problems.empty());
}

// --- values -----------------------------------------------------------------------------------

struct ValuesRig : ::testing::Test {
    LiveData live;
    Configuration_Class config;
    DiagnosticRanges ranges;
    DashboardInputs in;
    // The inputs point at the fixture's own members, so tests change values by writing to live,
    // config and ranges. The lookup translates three keys and passes the rest through.
    void SetUp() override {
        in.live = &live;
        in.configuration = &config;
        in.ranges = &ranges;
        in.text = [](const std::string& key) {
            if (key == "Dim_RPM_Short") return std::string("r.p.m.");
            if (key == "Dim_Bar_Long") return std::string("bar");
            if (key == "F1_DSG_Gas") return std::string("Gas");
            return key;
        };
    }
    static FreeObject box(int type, int dimension = 0) {
        FreeObject o;
        o.dataGen = type;
        o.dimension = dimension;
        return o;
    }
};

TEST_F(ValuesRig, DataBoxTexts) {
    live.Rpm = 850;
    live.GasMean = 4567;
    live.Supply = 1385;
    live.TempGas = 254;
    live.PressDiff = 105;
    live.LevelRaw = 1023;
    config.LPG_on = false;
    config.Work_Gas = 90;
    in.portName = "COM3";
    struct Case {
        int type, dimension;
        const char* text;
    };
    // Worked values: 4567 shows as 4.56, truncated rather than rounded. 1385 shows as 13.85, and
    // 105 as 1.05 with the bar unit. LPG_on false gives "CNG" for type 21, and types 26 and 400
    // give empty text.
    const Case cases[] = {
        {1, 1, "850 r.p.m."}, {2, 0, "4.56"},   {4, 0, "13.85"},  {8, 5, "25.4 \u00B0\u0421"},
        {12, 4, "1.05 bar"},  {6, 0, "5.00"},   {13, 4, "COM3"},  {17, 0, "1.50"},
        {21, 0, "CNG"},       {26, 0, ""},      {400, 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dataBoxLabel(box(c.type, c.dimension), in).text, c.text) << "type " << c.type;
    }
    // Type 13 shows the port name and warns until the port is open.
    EXPECT_TRUE(dataBoxLabel(box(13), in).portWarning);
    in.portOpen = true;
    EXPECT_FALSE(dataBoxLabel(box(13), in).portWarning);
}

// The unit alone without a caption, caption then unit with one, and the caption alone for an
// unknown dimension.
TEST_F(ValuesRig, TextBoxWithoutCaptionShowsOnlyTheUnit) {
    FreeObject o;
    o.dimension = 4;
    EXPECT_EQ(textBoxLabel(o, in), "bar");
    o.caption = "F1_DSG_Gas";
    EXPECT_EQ(textBoxLabel(o, in), "Gas bar");
    o.dimension = 99;
    EXPECT_EQ(textBoxLabel(o, in), "Gas");
}

// With LPG on, the lpg limits {100, 200, 800, 900} give pair 30 outside 100-900, 28 in the bands
// 100-200 and 800-900, and 0 between 200 and 800. When checking is off, the pair is 0.
TEST_F(ValuesRig, RangeColoursFollowTheLiveDataRanges) {
    auto& r = ranges.ranges[static_cast<std::size_t>(Monitored::TempVaporizer)];
    r.lpg = {100, 200, 800, 900};
    config.LPG_on = true;
    struct Case {
        int value, pair;
    };
    const Case cases[] = {{50, 30}, {150, 28}, {500, 0}, {850, 28}, {950, 30}};
    for (const auto& c : cases) {
        live.TempVaporizer = c.value;
        EXPECT_EQ(dataBoxLabel(box(7), in).rangePair, c.pair) << c.value;
    }
    r.check = false;
    live.TempVaporizer = 50;
    EXPECT_EQ(dataBoxLabel(box(7), in).rangePair, 0);
}

// Condition 16 follows the connection and condition 3 follows Sensor_OFF, each compared with
// shownWhen; an unknown condition shows the object. An instrument is hidden when its config flag
// is off or its slot has been emptied.
TEST_F(ValuesRig, VisibilityFollowsFlagsAndTheLink) {
    FreeObject o;
    o.condition = 16;
    o.shownWhen = true;
    EXPECT_FALSE(objectShown(o, in));
    in.connected = true;
    EXPECT_TRUE(objectShown(o, in));
    o.condition = 3;  // Sensor_OFF
    o.shownWhen = false;
    config.Sensor_OFF = false;
    EXPECT_TRUE(objectShown(o, in));
    config.Sensor_OFF = true;
    EXPECT_FALSE(objectShown(o, in));
    o.condition = 99;  // unknown: always shown
    EXPECT_TRUE(objectShown(o, in));

    Design d = defaultDesign();
    config.Liambda_Sensor = false;
    config.Level_DIN1 = true;
    EXPECT_FALSE(instrumentShown(d, Instrument::LambdaScope, config));
    EXPECT_TRUE(instrumentShown(d, Instrument::Din1, config));
    d.instrument(Instrument::Din1).reset();
    EXPECT_FALSE(instrumentShown(d, Instrument::Din1, config));
}

TEST(DashboardGauges, Din1LevelAndTachometer) {
    struct Case {
        std::uint32_t consumption;
        int etalon;
        int level;
    };
    // d = round(1288 x 67.10886) = 86436; b = round(r x 0.000032).
    const Case cases[] = {{0, 1288, 99},          {1350000000u, 1288, 51}, {2700000000u, 1288, 1},
                          {4000000000u, 1288, 0}, {1000, 0, 0}};
    for (const auto& c : cases) {
        // A zero etalon gives level 0.
        EXPECT_EQ(din1Level(c.consumption, c.etalon), c.level) << c.consumption;
    }
    // The needle turns 30 degrees per 1000 rpm from 300 down to 60, and stays at 60 beyond 8000.
    EXPECT_DOUBLE_EQ(tachometerAngle(0), 300.0);
    EXPECT_DOUBLE_EQ(tachometerAngle(4000), 180.0);
    EXPECT_DOUBLE_EQ(tachometerAngle(8000), 60.0);
    EXPECT_DOUBLE_EQ(tachometerAngle(12000), 60.0);
}

TEST(DashboardGauges, QuickPicksAndTheirPlace) {
    EXPECT_EQ(quickPickOf(21, 400)->choices, (std::vector<std::string>{"LPG", "CNG"}));
    EXPECT_EQ(quickPickOf(25, 400)->choices.size(), 3u);
    EXPECT_EQ(quickPickOf(19, 400)->key, "Inject_Type");
    EXPECT_FALSE(quickPickOf(1, 400));
    // Right of the box, or left when it would leave the area; down from its top, or up.
    EXPECT_EQ(besideBox(100, 100, 50, 20, 80, 60, 772, 450), (std::pair{150, 100}));
    EXPECT_EQ(besideBox(700, 400, 50, 20, 80, 60, 772, 450), (std::pair{620, 360}));
}

}  // namespace
}  // namespace kx
