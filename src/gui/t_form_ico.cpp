/*
 * Shows single quantities in floating indicator windows and keeps them fed. Each TForm_ICO stacks
 * a digits panel, a trend panel holding a TrendImage, and a name panel, and takes a text plus an
 * optional number through takeValue; the number extends its trend. FloatingWindows owns one lazily
 * created window per indicator number. It fills windows 1 to 11 from the live data signal and
 * windows 11 to 13 from the OBD scanner signal, and lets a RedrawPacer repaint them after new
 * values. Size changes pass through a restartable timer that calls fitToWidth. Open state and
 * geometry are kept in tool_.floatingIndicators and restored from there.
 */
#include "gui/t_form_ico.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "gui/captions.h"
#include "gui/scheme_colours.h"
#include "shell/settings_io.h"

namespace kx {

// The trend line: drawn off-screen into a picture of the image's size, then shown.
class TrendImage : public QWidget {
public:
    // Reads its owner's trend at paint time; apart from its two colours it keeps nothing of its
    // own.
    TrendImage(TForm_ICO& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
        setObjectName(QStringLiteral("Image_ICO"));
        // The picture drawn below covers the whole widget, so Qt need not clear it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QColor background;
    QColor line;

protected:
    void paintEvent(QPaintEvent*) override {
        QPixmap picture(size());
        picture.fill(background);
        const IndicatorTrend& t = owner_.trend_;
        // A line needs two points; with fewer, only the background is shown.
        if (t.count() > 1) {
            QPainter p(&picture);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(line, 2));
            // Positions were taken at the image height of their time: stretch them to this one.
            const double sy = t.imageHeight() > 0 ? double(height()) / t.imageHeight() : 1.0;
            // Each point is width / TrendPoints further right, so a full trend spans the width.
            // For example, positions taken at height 50 and shown at height 100 give sy 2, so a
            // point at 20 is drawn at 40.
            const double step = double(width()) / TrendPoints;
            QPainterPath path(QPointF(0, t.point(0) * sy));
            for (int i = 1; i < t.count(); ++i) {
                path.lineTo(i * step, t.point(i) * sy);
            }
            p.drawPath(path);
        }
        QPainter(this).drawPixmap(0, 0, picture);
    }

private:
    TForm_ICO& owner_;
};

namespace {

QColor digitColour(int n) {
    const IndicatorQuantity& q = indicatorQuantity(n);
    // A negative colourEntry means a fixed colour. Otherwise the scheme decides, with black when
    // the scheme colour is invalid.
    if (q.colourEntry < 0) {
        return QColor::fromRgb(q.fixedColour);
    }
    const QColor c = schemeColour(q.colourEntry);
    return c.isValid() ? c : QColor(Qt::black);
}

// The largest size, not below 8, at which the sample fits the panel with 2 pixels to spare in
// height.
void fitFont(QLabel* label, const QString& sample) {
    QFont font = label->font();
    int size = 8;
    // Sizes are tried upwards, and the first that fails ends the search. When even 8 fails, 8 is
    // used anyway. The width keeps 4 pixels spare.
    for (int s = 8; s <= 400; ++s) {
        font.setPixelSize(s);
        const QFontMetrics m(font);
        if (m.horizontalAdvance(sample) > label->width() - 4 || m.height() > label->height() - 2) {
            break;
        }
        size = s;
    }
    font.setPixelSize(size);
    label->setFont(font);
}

void paintLabel(QLabel* label, const QColor& text) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
}

}  // namespace

TForm_ICO::TForm_ICO(Tool& tool, int number, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), tool_(tool), number_(number) {
    setObjectName(QStringLiteral("TForm_ICO_%1").arg(number));
    // Closing only hides the window, so the pointer FloatingWindows keeps stays valid and a
    // reopened window keeps its trend.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QFont font(QString::fromStdString(tool_.settings.Language_FontName));
    setFont(font);
    digits_ = new QLabel(this);
    digits_->setObjectName(QStringLiteral("Panel_ICO_Dig"));
    digits_->setAlignment(Qt::AlignCenter);
    digits_->setFrameShape(QFrame::Panel);
    digits_->setFrameShadow(QFrame::Sunken);
    digits_->setAutoFillBackground(true);
    trendPanel_ = new QFrame(this);
    trendPanel_->setObjectName(QStringLiteral("Panel_ICO_OSC"));
    trendPanel_->setFrameShape(QFrame::Panel);
    trendPanel_->setFrameShadow(QFrame::Sunken);
    image_ = new TrendImage(*this, trendPanel_);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("Panel_ICO_Dim"));
    name_->setAlignment(Qt::AlignCenter);
    name_->setFrameShape(QFrame::Panel);
    name_->setFrameShadow(QFrame::Sunken);
    resize(IndicatorWidth, IndicatorHeight);
    layOut(IndicatorWidth, IndicatorHeight);
    // Reset after layOut, so the trend starts with the image's real height, which TrendImage later
    // scales against.
    trend_.reset(image_->height());
    applyTexts();
}

void TForm_ICO::layOut(int width, int height) {
    const IndicatorPanels p = indicatorPanels(width, height);
    const auto rect = [](const LayoutRect& r) { return QRect(r.x, r.y, r.width, r.height); };
    digits_->setGeometry(rect(p.digits));
    trendPanel_->setGeometry(rect(p.trend));
    image_->setGeometry(rect(p.image));
    name_->setGeometry(rect(p.name));
    const IndicatorQuantity& q = indicatorQuantity(number_);
    fitFont(digits_, QString::fromUtf8(q.digitSample));
    // An empty name is measured as "W", so the panel still gets a font size.
    fitFont(name_, name_->text().isEmpty() ? QStringLiteral("W") : name_->text());
}

void TForm_ICO::applyTexts() {
    const IndicatorText text = [this](const std::string& key) { return tool_.text(key); };
    // While the scanner is in correction mode, indicator 11 carries the OBD lambda instead of the
    // live one, and the caption and name follow that.
    const bool lambda = number_ == 11 && tool_.obd.scanner.mode() == ObdMode::Correction;
    setWindowTitle(QString::fromStdString(indicatorCaption(number_, text, lambda)));
    name_->setText(QString::fromStdString(indicatorNameLine(number_, text, lambda)));
    fitFont(name_, name_->text());
    const QColor colour = digitColour(number_);
    paintLabel(digits_, colour);
    paintLabel(name_, colour);
    // The trend background copies the digits panel's window colour, and the line uses the digits
    // colour.
    image_->background = digits_->palette().color(QPalette::Window);
    image_->line = colour;
}

void TForm_ICO::takeValue(const QString& text, std::optional<long long> value) {
    digits_->setText(text);
    // Without a number only the digits change; no point is added.
    if (value) {
        trend_.add(*value);
    }
}

QString TForm_ICO::digitsText() const { return digits_->text(); }

void TForm_ICO::draw() {
    digits_->update();
    image_->update();
}

void TForm_ICO::fitToWidth() {
    const int w = width();
    // The height for this width is derived from the previous content size, so the window keeps its
    // proportions. The new size is then recorded for the next fit.
    const int h = indicatorHeightFor(w, contentWidth_, contentHeight_);
    contentWidth_ = w;
    contentHeight_ = h;
    // Raised around the resize so resizeEvent does not report it; a report would restart the timer
    // and fit again.
    fitting_ = true;
    resize(w, h);
    fitting_ = false;
    layOut(w, h);
}

void TForm_ICO::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!fitting_) {
        resized.notify(number_);
    }
}

void TForm_ICO::closeEvent(QCloseEvent* event) {
    // Accepted; with delete-on-close off, the window is hidden, not destroyed.
    event->accept();
    closedByUser.notify(number_);
}

// ---------------------------------------------------------------------------------------------

FloatingWindows::FloatingWindows(Tool& tool, QWidget* owner)
    : QObject(owner), tool_(tool), owner_(owner) {
    // The pacer's callback repaints only windows that exist and are visible.
    pacer_ = std::make_unique<RedrawPacer>(tool_.timerHost(), "Timer_ICO_Redraw", [this] {
        for (TForm_ICO* w : windows_) {
            if (w != nullptr && w->isVisible()) {
                w->draw();
            }
        }
    });
    // Each size change restarts the timer; when it runs out the window keeps its proportions.
    resizeTimer_ = tool_.timerHost().createTimer("Timer_ICO", 100);
    // The handler stops the timer, so each start fires once, and puts the interval back to 100
    // after the 500 used by restore. When resizedWindow_ is 0 every window is fitted; otherwise
    // only the one that was resized.
    resizeTimer_->setHandler([this] {
        resizeTimer_->stop();
        resizeTimer_->setInterval(100);
        for (int n = 1; n <= IndicatorCount; ++n) {
            if (window(n) != nullptr && (resizedWindow_ == 0 || resizedWindow_ == n)) {
                window(n)->fitToWidth();
            }
        }
    });
    links_ += tool_.liveData.decoded.connect([this] { takeLiveData(); });
    links_ += tool_.obd.scanner.changed.connect([this] { takeObd(); });
}

FloatingWindows::~FloatingWindows() {
    // The timer handler captures this, so it is stopped and cleared before the members go; the
    // links are dropped for the same reason.
    resizeTimer_->stop();
    resizeTimer_->setHandler(nullptr);
    links_.clear();
}

bool FloatingWindows::obdLambda() const {
    return tool_.obd.scanner.mode() == ObdMode::Correction;
}

TForm_ICO* FloatingWindows::open(int n) {
    // Numbers outside 1..IndicatorCount give null; slot n - 1 holds window n.
    if (n < 1 || n > IndicatorCount) {
        return nullptr;
    }
    TForm_ICO*& w = windows_[static_cast<std::size_t>(n - 1)];
    // Created once, owned by owner_ and connected once; later calls reuse the same window.
    if (w == nullptr) {
        w = new TForm_ICO(tool_, n, owner_);
        links_ += w->closedByUser.connect([this](int closed) { forget(closed); });
        links_ += w->resized.connect([this](int which) {
            resizedWindow_ = which;
            resizeTimer_->start();
        });
    }
    // A window is shown again, with fresh texts, when it is not marked open or is hidden; an open,
    // visible window is returned as it is.
    if (!tool_.floatingIndicators.place(n).open || !w->isVisible()) {
        tool_.floatingIndicators.place(n).open = true;
        w->applyTexts();
        w->show();
    }
    return w;
}

void FloatingWindows::applyTexts() {
    for (TForm_ICO* w : windows_) {
        if (w != nullptr) {
            w->applyTexts();
        }
    }
}

void FloatingWindows::forget(int n) {
    // Windows closed during shutdown keep their saved place, so they come back at the next start.
    if (tool_.floatingIndicators.shuttingDown) {
        return;
    }
    // Otherwise its place is wiped both in memory and in the settings file.
    tool_.floatingIndicators.place(n) = {};
    forgetIndicator(tool_.paths.SettingsFileName(), n);
}

void FloatingWindows::restore() {
    // Without a settings file there is nothing kept to restore.
    if (!tool_.settings.SettingsFileFound) {
        return;
    }
    for (int n = 1; n <= IndicatorCount; ++n) {
        const IndicatorPlace kept = tool_.floatingIndicators.place(n);
        if (!kept.open) {
            continue;
        }
        TForm_ICO* w = open(n);
        QRect r = w->geometry();
        // Any part of the kept rectangle that is missing falls back to the window's current value.
        r = QRect(kept.left.value_or(r.x()), kept.top.value_or(r.y()),
                  kept.width.value_or(r.width()), kept.height.value_or(r.height()));
        // Kept on a screen that is still there, else on the main one.
        QScreen* screen = QGuiApplication::screenAt(r.center());
        if (screen == nullptr) {
            screen = QGuiApplication::primaryScreen();
        }
        if (screen != nullptr) {
            const QRect a = screen->availableGeometry();
            // The rectangle is clamped into the available area of that screen.
            const LayoutRect c =
                clampToArea({r.x(), r.y(), r.width(), r.height()},
                            {a.x(), a.y(), a.width(), a.height()});
            r = QRect(c.x, c.y, c.width, c.height);
        }
        w->setGeometry(r);
    }
    // Once the windows stand, each is rescaled to its restored width.
    resizedWindow_ = 0;
    // A longer first interval gives the restored windows time to settle; the handler returns it to
    // 100.
    resizeTimer_->setInterval(500);
    resizeTimer_->start();
}

void FloatingWindows::rememberAtExit() {
    FloatingIndicators& kept = tool_.floatingIndicators;
    // Set first, so the windows closed during exit reach forget, which then leaves the kept places
    // alone.
    kept.shuttingDown = true;
    for (int n = 1; n <= IndicatorCount; ++n) {
        TForm_ICO* w = window(n);
        // Only windows that exist and are marked open are recorded.
        if (w == nullptr || !kept.place(n).open) {
            continue;
        }
        const QRect r = w->geometry();
        kept.place(n) = {true, r.x(), r.y(), r.width(), r.height()};
    }
}

void FloatingWindows::takeLiveData() {
    // Every reply passes here: without an open indicator there is nothing to format.
    if (!tool_.floatingIndicators.anyOpen()) {
        return;
    }
    const LiveData& live = tool_.liveData.live;
    const LivePanelView view = tool_.liveData.panelView();
    const bool averaging = tool_.settings.GEN_Averaging;
    // Row n - 1 is indicator n, so the order must follow the indicator numbers 1 to 11. Averaging
    // selects the averaged petrol and gas means.
    const std::pair<const PanelField*, long long> values[] = {
        {&view.rpm, live.Rpm},
        {&view.petrol, averaging ? live.PetrolMeanAvg : live.PetrolMean},
        {&view.gas, averaging ? live.GasMeanAvg : live.GasMean},
        {&view.tempVap, live.TempVaporizer},
        {&view.tempGas, live.TempGas},
        {&view.tempInside, live.TempInside},
        {&view.pressVap, live.PressVaporizer},
        {&view.pressColl, live.PressManifold},
        {&view.pressDiff, live.PressDiff},
        {&view.power, live.Supply},
        {&view.lambda, live.Lambda},
    };
    bool any = false;
    // Only indicators 1 to 11 come from live data; 12 and 13 are filled by takeObd.
    for (int n = 1; n <= 11; ++n) {
        TForm_ICO* w = window(n);
        if (w == nullptr || !tool_.floatingIndicators.place(n).open) {
            continue;
        }
        if (n == 11 && obdLambda()) {
            continue;  // the OBD lambda comes with the OBD rows
        }
        const auto& [field, value] = values[static_cast<std::size_t>(n - 1)];
        w->takeValue(QString::fromStdString(field->text), value);
        any = true;
    }
    // The pacer is marked only when some window took a value.
    if (any) {
        pacer_->mark();
    }
}

void FloatingWindows::takeObd() {
    const ObdScanner& s = tool_.obd.scanner;
    // Returns whether the window exists and is open, so the pacer is marked only for real changes.
    const auto take = [this](int n, const std::string& text) {
        TForm_ICO* w = window(n);
        if (w == nullptr || !tool_.floatingIndicators.place(n).open) {
            return false;
        }
        // A text that is no number is shown, but adds no point to the line.
        w->takeValue(QString::fromStdString(text), trendValueOfText(text));
        return true;
    };
    bool any = false;
    if (obdLambda()) {
        // The OBD lambda is the value text of row 1; with no rows, the window gets an empty text.
        any = take(11, s.rowCount() > 0 ? s.row(1).valueText : std::string());
    } else {
        any = take(12, s.idleAverage);
        // take(13) stands first in the expression, so it runs even when window 12 already took a
        // value.
        any = take(13, s.powerAverage) || any;
    }
    if (any) {
        pacer_->mark();
    }
}

void FloatingWindows::openFromObdRow(int row, bool rightButton) {
    // Rows are ignored while the scanner replays.
    if (tool_.obd.scanner.replaying()) {
        return;
    }
    // In the correction mode either button on any row shows the OBD lambda.
    if (obdLambda()) {
        open(11);
        return;
    }
    // Outside correction mode, only the right button on row 0 or 1 opens anything: windows 12 and
    // 13 together.
    if (rightButton && (row == 0 || row == 1)) {
        open(12);
        open(13);
    }
}

}  // namespace kx
