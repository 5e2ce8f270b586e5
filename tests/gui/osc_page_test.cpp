#include "gui/osc_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gui/scheme_colours.h"
#include "gui/t_form_kalmir.h"
#include "gui_rig.h"
#include "recording/osc_csv.h"
#include "support/case_names.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// A recording whose gas time climbs by 0.10 ms per sample from `gasStart` (0.01 ms), the rest
// of each sample telling the file and the index apart.
std::string recording(int samples, int gasStart, int rpmBase) {
    std::vector<OscSample> out;
    for (int i = 0; i < samples; ++i) {
        OscSample s{};
        s[static_cast<std::size_t>(OscField::Rpm)] = static_cast<std::int16_t>(rpmBase + i);
        s[static_cast<std::size_t>(OscField::Gas)] = static_cast<std::int16_t>(gasStart + 10 * i);
        s[static_cast<std::size_t>(OscField::Petrol)] = 900;
        out.push_back(s);
    }
    return encodeOscSamples(out);
}

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The page in a panel of the page region's size.
struct OscPageRig : GuiRig {
    QWidget panel;
    std::unique_ptr<OscPage> page;
    std::vector<QString> answers;

    OscPageRig() {
        panel.setObjectName(QStringLiteral("Panel_OSC"));
        panel.resize(658, 554);
        page = std::make_unique<OscPage>(*tool, &panel);
        page->chooseFile = [this](OscPage::FileChoice, const QString&) {
            if (answers.empty()) {
                return QString();
            }
            const QString next = answers.front();
            answers.erase(answers.begin());
            return next;
        };
        panel.show();
        page->setShown(true);
        redraw();
    }

    template <typename T = QWidget>
    T* control(const char* name) {
        auto* widget = child<T>(panel, name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QPushButton* button(const char* name) { return control<QPushButton>(name); }
    void redraw() { host.advance(RedrawPacer::IntervalMs); }
    fs::path put(const std::string& name, const std::string& bytes) {
        dir.write(name, bytes);
        return dir.path() / name;
    }
    // A decoded live-data reply with these injection times (us).
    void liveReply(int gasUs, int petrolUs) {
        LiveData& live = tool->liveData.live;
        live.GasMean = gasUs;
        live.PetrolMean = petrolUs;
        tool->liveData.decoded.notify();
        tool->liveData.replyDecoded.notify();
    }
    // Where a gas time (0.01 ms) of point k lies in the page's image.
    QPoint gasAt(int k, int gas) {
        const OscGeometry& g = page->geometry();
        const OscPlotScale scale(g, OscScaleSettings{}, oscLambdaScale("0 - 1 V"));
        return {OscGeometry::Left + g.pointX(k),
                OscHeaderBand + OscGeometry::Top + scale.row(OscSignal::Gas,
                                                             static_cast<std::int16_t>(gas))};
    }
    QColor colourAt(QPoint at) { return page->image().pixelColor(at); }
    QString readout(int slot, const char* signal) {
        const std::string name =
            "Label_OSC_Readout_" + std::to_string(slot) + "_" + std::string(signal);
        return control<QLabel>(name.c_str())->text();
    }
    // Answers the overwrite question.
    void answer(QMessageBox::StandardButton choice) {
        auto* box = page->findChild<QMessageBox*>(QStringLiteral("Message_OSC_Save_In_File"));
        ASSERT_NE(box, nullptr);
        box->button(choice)->click();
    }
};

const QColor GasColour = schemeColour(22);

TEST(OscPage, LivePointsFollowDecodedRepliesAndAreDrawnAtThePagesPace) {
    OscPageRig rig;
    rig.button("Button_OSC_StartStop")->click();
    EXPECT_EQ(rig.button("Button_OSC_StartStop")->text(), QStringLiteral("&Stop"));
    EXPECT_FALSE(rig.button("Button_OSC_Record")->isEnabled());
    rig.redraw();

    for (int i = 0; i < 5; ++i) {
        rig.liveReply(8000, 0);
    }
    // A refresh without a reply (the link dropped) is no point.
    rig.tool->liveData.decoded.notify();
    EXPECT_EQ(rig.page->traces().last(), 4);
    EXPECT_EQ(rig.readout(1, "Gas"), QStringLiteral("8.00"));

    // Nothing is drawn per reply: the picture changes when the page's timer runs out.
    const QPoint onTrace = rig.gasAt(2, 800);
    EXPECT_NE(rig.colourAt(onTrace), GasColour);
    rig.redraw();
    EXPECT_EQ(rig.colourAt(onTrace), GasColour);

    // Stopped, the picture stays and no point is added.
    rig.button("Button_OSC_StartStop")->click();
    rig.liveReply(4000, 0);
    EXPECT_EQ(rig.page->traces().last(), 4);
    EXPECT_TRUE(rig.button("Button_OSC_Record")->isEnabled());
}

TEST(OscPage, TwoRecordingsReplaySideBySideWithCursorAndScrollBars) {
    OscPageRig rig;
    const fs::path first = rig.put("first drive.osc", recording(300, 500, 1000));
    const fs::path second = rig.put("second.osc", recording(80, 1500, 3000));

    rig.answers = {QString::fromStdString(first.string())};
    rig.button("Button_OSC_FromFile")->click();
    QTest::mouseClick(rig.control<QLineEdit>("Edit_OSC_FileName_2"), Qt::LeftButton);
    rig.answers = {QString::fromStdString(second.string())};
    rig.button("Button_OSC_FromFile")->click();
    rig.redraw();

    EXPECT_EQ(rig.control<QLineEdit>("Edit_OSC_FileName_1")->text(), QStringLiteral("first drive"));
    EXPECT_EQ(rig.control<QLineEdit>("Edit_OSC_FileName_2")->text(), QStringLiteral("second"));
    EXPECT_TRUE(rig.control<QCheckBox>("CheckBox_OSC_File_Both")->isEnabled());
    EXPECT_FALSE(rig.button("Button_OSC_StartStop")->isEnabled());
    // In step, as far as the shorter file reaches.
    EXPECT_EQ(rig.page->traces().last(), 79);
    // Both slots drawn: slot 1 solid, slot 2 with its own points.
    EXPECT_EQ(rig.colourAt(rig.gasAt(20, 500 + 200)), GasColour);
    EXPECT_EQ(rig.colourAt(rig.gasAt(0, 1500)), GasColour);
    // The readouts: point 0 of each.
    EXPECT_EQ(rig.readout(1, "Gas"), QStringLiteral("5.00"));
    EXPECT_EQ(rig.readout(2, "Gas"), QStringLiteral("15.00"));
    EXPECT_EQ(rig.readout(2, "RPM"), QString());  // hidden by default

    // The cursor picks a point of both.
    rig.page->placeCursor(rig.page->geometry().pointX(30));
    EXPECT_EQ(rig.readout(1, "Gas"), QStringLiteral("8.00"));
    EXPECT_EQ(rig.readout(2, "Gas"), QStringLiteral("18.00"));

    // Scrolling the first file moves only its samples under the cursor.
    rig.control<QScrollBar>("TrackBar_OSC_1")->setValue(100);
    EXPECT_EQ(rig.readout(1, "Gas"), QStringLiteral("18.00"));
    EXPECT_EQ(rig.readout(2, "Gas"), QStringLiteral("18.00"));

    // Export of the active slot's recording (slot 1 since its scroll bar moved).
    const fs::path csv = rig.dir.path() / "drive.csv";
    rig.answers = {QString::fromStdString(csv.string())};
    rig.page->exportCsv();
    std::ostringstream expected;
    ASSERT_TRUE(exportOscCsv(first, expected).ok());
    EXPECT_EQ(bytesOf(csv), expected.str());

    rig.button("Button_OSC_Clear")->click();
    EXPECT_EQ(rig.page->traces().last(), -1);
    EXPECT_TRUE(rig.button("Button_OSC_StartStop")->isEnabled());
    EXPECT_FALSE(rig.control<QScrollBar>("TrackBar_OSC_1")->isEnabled());
    EXPECT_EQ(rig.control<QLineEdit>("Edit_OSC_FileName_2")->text(), QString());
}

TEST(OscPage, AReplayShowsItsValuesInTheMainWindowsReadouts) {
    GuiRig rig;
    TForm_Kalmir main(*rig.tool);
    OscPage* page = main.oscPage();
    ASSERT_NE(page, nullptr);
    rig.dir.write("drive.osc", recording(50, 640, 1200));
    const QString file = QString::fromStdString((rig.dir.path() / "drive.osc").string());
    page->chooseFile = [&file](OscPage::FileChoice, const QString&) { return file; };
    const auto panel = [&main](const char* name) {
        return child<QLabel>(main, name)->text();
    };
    rig.tool->liveData.live.Supply = 1380;
    rig.tool->liveData.decoded.notify();
    main.redrawNow();
    ASSERT_FALSE(panel("Panel_GEN_Power").isEmpty());

    page->loadFromFile();
    main.redrawNow();
    EXPECT_EQ(panel("Panel_GEN_Gas"), QStringLiteral("6.40"));
    EXPECT_EQ(panel("Panel_GEN_Petrol"), QStringLiteral("9.00"));
    // Hidden by default, and not recorded at all.
    EXPECT_EQ(panel("Panel_GEN_RPM"), QString());
    EXPECT_EQ(panel("Panel_GEN_Power"), QString());
    EXPECT_EQ(panel("Panel_GEN_PressVap"), QString());
    // Live replies do not overwrite the replay.
    rig.tool->liveData.decoded.notify();
    main.redrawNow();
    EXPECT_EQ(panel("Panel_GEN_Gas"), QStringLiteral("6.40"));
    page->placeCursor(page->geometry().pointX(4));
    main.redrawNow();
    EXPECT_EQ(panel("Panel_GEN_Gas"), QStringLiteral("6.80"));

    // Cleared, the live values come back.
    child<QPushButton>(main, "Button_OSC_Clear")->click();
    main.redrawNow();
    EXPECT_FALSE(panel("Panel_GEN_Power").isEmpty());
}

struct OverwriteCase {
    const char* name;
    QMessageBox::StandardButton answer;
    bool recordStaysDown;
    // Bytes in the file after 100 live samples: the old ones kept or not, a block added or not.
    bool oldKept;
    bool blockAdded;
};

class OscPageOverwrite : public testing::TestWithParam<OverwriteCase> {};

TEST_P(OscPageOverwrite, TheQuestionDecidesWhatHappensToAnExistingFile) {
    const OverwriteCase& c = GetParam();
    OscPageRig rig;
    const std::string old = recording(100, 700, 900);
    const fs::path file = rig.put("drive.osc", old);

    rig.answers = {QString::fromStdString(file.string())};
    rig.button("Button_OSC_Record")->click();
    // Asked before anything is decided: the recorder is not armed yet.
    EXPECT_FALSE(rig.tool->recording.armed());
    rig.answer(c.answer);
    EXPECT_EQ(rig.button("Button_OSC_Record")->isChecked(), c.recordStaysDown);
    EXPECT_EQ(rig.tool->recording.armed(), c.recordStaysDown);
    EXPECT_EQ(rig.control<QLineEdit>("Edit_OSC_FileName_1")->text(), QStringLiteral("drive"));

    rig.button("Button_OSC_StartStop")->click();
    for (int i = 0; i < 100; ++i) {
        rig.liveReply(5000, 4000);
    }
    const std::string now = bytesOf(file);
    const std::size_t expectedSize =
        (c.oldKept ? old.size() : 0) + (c.blockAdded ? OscBlockBytes : 0);
    ASSERT_EQ(now.size(), expectedSize);
    if (c.oldKept) {
        EXPECT_EQ(now.substr(0, old.size()), old);
    }
    // The "rec" indicator shows a written block.
    EXPECT_EQ(rig.control<QLabel>("Label_OSC_Record")->isVisibleTo(&rig.panel), c.blockAdded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OscPageOverwrite,
    testing::Values(OverwriteCase{"Cancel", QMessageBox::Cancel, false, true, false},
                    OverwriteCase{"NoAppends", QMessageBox::No, true, true, true},
                    OverwriteCase{"YesStartsAnew", QMessageBox::Yes, true, false, true}),
    CaseNameField{});

TEST(OscPage, ACancelledOrUnusableChoiceReleasesRecord) {
    OscPageRig rig;
    for (const QString& choice : {QString(), QStringLiteral("nofolder.osc")}) {
        rig.answers = {choice};
        rig.button("Button_OSC_Record")->click();
        EXPECT_FALSE(rig.button("Button_OSC_Record")->isChecked()) << choice.toStdString();
        EXPECT_FALSE(rig.tool->recording.armed());
    }
}

}  // namespace
}  // namespace kx::test
