#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "gui/redraw_pacer.h"
#include "recording/osc_view.h"
#include "tool/tool.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QSlider;
class QSpinBox;

namespace kx {

class OscImageView;

// Draws an oscilloscope picture: the frame with its scale labels, the grid, the traces of the
// slots and the cursor, into an image of the view's size (the plot at (60, 10) below a band of
// column headers). Kept apart from the page so that a benchmark can draw without widgets.
struct OscPicture {
    OscGeometry geometry;
    OscScaleSettings scales;
    OscLambdaScale lambda;
    bool grid = true;
    bool live = false;
    bool slot1Loaded = false;
    bool slot2Loaded = false;
    std::array<OscVisibility, 2> visible{};
    // Point of the cursor; none while -1.
    int cursor = -1;
    QColor background;
    // The headers' texts: injection, engine speed, pressure.
    std::array<QString, 3> headers;
};
// Height of the header band above the picture's geometry.
inline constexpr int OscHeaderBand = 18;
void paintOscPicture(QImage& image, const OscPicture& picture, const OscTraces& traces);

// The oscilloscope page: eight signals against time, live from the controller (slot 1) or from
// one or two recordings side by side, with the buttons that start, record, load and clear. The
// recording and the reading of files are the core's; the page shows them and asks the user.
class OscPage : public QWidget {
    Q_OBJECT

public:
    OscPage(Tool& tool, QWidget* panel);
    ~OscPage() override;

    // The page was selected or left: it draws only while shown.
    void setShown(bool shown);
    void redrawNow();
    void applyTexts();

    // File → Export: the recording shown (or one chosen) as CSV.
    void exportCsv();

    // What the file dialogs answer; a test or a script may answer instead. Empty: cancelled.
    enum class FileChoice { OpenRecording, SaveRecording, SaveCsv };
    std::function<QString(FileChoice, const QString& proposal)> chooseFile;

    const QImage& image() const { return image_; }
    const OscTraces& traces() const { return traces_; }
    const OscGeometry& geometry() const { return geometry_; }
    // A recording is shown (not the live view): the main window's readouts show the active
    // slot's values at the cursor instead of the live ones.
    bool replaying() const;
    const std::array<std::string, OscSignalCount>& replayReadouts() const {
        return replayReadouts_;
    }

signals:
    // What the replay shows in the main window's readouts changed.
    void replayReadoutsChanged();

public:
    // Moves the cursor to the point nearest to x in the plot's pixels.
    void placeCursor(int plotX);
    // "From file" into the active slot, and the choice of the active slot (a click on its name).
    void loadFromFile();
    void selectSlot(int n);

private:
    friend class OscImageView;

    void build();
    void layOut();
    void rebuild(bool keepLive);
    void markRedraw();
    void draw();
    void readReplay();
    void refreshReadouts();
    void refreshControls();
    void loadCheckBoxes();
    void visibilityEdited();

    void startToggled(bool down);
    void recordToggled(bool down);
    void armRecording(const std::filesystem::path& file, bool askFirst);
    void clearAll();
    void blockWritten();
    void releaseRecord();
    void setStart(bool down);
    void liveSample();

    QString proposal() const;
    QString defaultChoice(FileChoice choice, const QString& proposal);
    void showError(const std::string& text);

    Tool& tool_;
    Connections links_;
    std::unique_ptr<RedrawPacer> pacer_;
    QImage image_;
    OscGeometry geometry_;
    OscTraces traces_;
    std::optional<OscSample> latest_;
    int cursor_ = 0;
    std::array<std::string, OscSignalCount> replayReadouts_{};
    bool wasReplaying_ = false;
    bool shown_ = false;
    bool loadingBoxes_ = false;

    OscImageView* view_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* record_ = nullptr;
    QLabel* recLabel_ = nullptr;
    QPushButton* fromFile_ = nullptr;
    QPushButton* clear_ = nullptr;
    std::array<QLineEdit*, 2> names_{};
    std::array<QScrollBar*, 2> scrolls_{};
    std::array<QCheckBox*, OscSignalCount> boxes_{};
    std::array<std::array<QLabel*, OscSignalCount>, 2> readouts_{};
    QCheckBox* both_ = nullptr;
    QCheckBox* gridBox_ = nullptr;
    QLabel* stepLabel_ = nullptr;
    QSlider* step_ = nullptr;
    QLabel* onePixel_ = nullptr;
    std::array<QLabel*, 4> scaleLabels_{};
    std::array<QSpinBox*, 4> scaleEdits_{};
};

}  // namespace kx
