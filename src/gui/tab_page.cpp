/*
 * Builds the RPM table page: a top bar holds the Tr, Rv and Clear buttons, the column and row spin
 * boxes, the range label and a read-only edit, and below it a centred block holds a corner label,
 * one checkable header button per column and per row, and the grid view. The page paints every
 * cell into `image_`, and RpmGridView only copies that image to the screen and hands pointer and
 * key input back to the page as cell coordinates. Table changes, connection events, and live data
 * while the page is shown only mark a redraw, and the pacer later calls draw(). draw() lays the
 * block out again when the table's size differs from the built headers, repaints, and then
 * refreshControls() copies the table's state into every control. Focus goes to the edit while the
 * table has an edit mode open and back to the grid once it closes.
 */
#include "gui/tab_page.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>

#include "gui/named.h"
#include "gui/captions.h"
#include "gui/key_filter.h"
#include "gui/scheme_colours.h"

namespace kx {

// The cells: shows what the page drew and hands pointer and keys to the page.
class RpmGridView : public QWidget {
public:
    // StrongFocus lets a click or Tab give the grid keyboard focus, which keyPressEvent and the
    // dotted cursor drawn by draw() both depend on.
    RpmGridView(TabPage& page, QWidget* parent) : QWidget(parent), page_(page) {
        setObjectName(QStringLiteral("Grid_RPM"));
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    // The image is already the grid's size, because draw() sizes it from this widget, so it is
    // copied unscaled at the origin.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, page_.image_);
    }
    // Only the left button selects. cellAt() returns -1 for a point outside the table, and it
    // writes `row` only when it finds a cell.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) {
            return;
        }
        int row = 0;
        const int column = page_.cellAt(e->position().toPoint(), &row);
        if (column >= 0) {
            page_.cellPressed(column, row);
        }
    }
    // Only moves with the left button held count as a drag. cellDragged() itself drops repeated
    // moves within the same cell.
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton)) {
            return;
        }
        int row = 0;
        const int column = page_.cellAt(e->position().toPoint(), &row);
        if (column >= 0) {
            page_.cellDragged(column, row);
        }
    }
    // F1..F6 choose pages here without switching the dashboard off: the grid takes them before
    // the View menu's shortcuts do.
    bool event(QEvent* e) override {
        // Accepting the override makes Qt deliver an unmodified F1..F6 as an ordinary key press
        // here, so gridKey() selects the page instead of a menu shortcut firing.
        if (e->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(e);
            if (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F6 &&
                key->modifiers() == Qt::NoModifier) {
                e->accept();
                return true;
            }
        }
        return QWidget::event(e);
    }
    // Keys that gridKey() does not use fall back to the default handling.
    void keyPressEvent(QKeyEvent* e) override {
        if (!page_.gridKey(e->key(), e->modifiers())) {
            QWidget::keyPressEvent(e);
        }
    }
    // Tab stays in the grid: the arrows move between cells.
    bool focusNextPrevChild(bool) override { return false; }

private:
    TabPage& page_;
};

namespace {

// The top bar is BarHeight = 22 + 2 * 4 = 30 pixels tall, and the cell area starts below it.
constexpr int Margin = 4;
constexpr int ControlHeight = 22;
constexpr int BarHeight = ControlHeight + 2 * Margin;

// The colours of the grid's own cells; the scheme gives the live cell, the trail and the
// selection, and the text of a changed factor.
const QColor kCellBackground = Qt::white;
const QColor kCellText = Qt::black;
const QColor kGridLine = QColor(0x80, 0x80, 0x80);
constexpr int ChangedTextColour = 93;

// A click on the edit while no mode is open.
class ClickFilter : public QObject {
public:
    ClickFilter(QObject* parent, std::function<void()> onClick)
        : QObject(parent), onClick_(std::move(onClick)) {}

protected:
    // Every mouse press runs the callback. The base result is returned, so the press still reaches
    // the edit.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            onClick_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onClick_;
};

// Works on a copy, so the widget's own font is left unchanged.
QFont boldFont(const QFont& base, int size) {
    QFont font = base;
    font.setPointSize(size);
    font.setBold(true);
    return font;
}

}  // namespace

// build() must run before applyTexts(), which sets texts on the widgets it creates. Live data
// marks a redraw only while the page is shown, whereas table and connection changes always do. The
// final draw() fills `image_` before the first paint.
TabPage::TabPage(Tool& tool, QWidget* panel, std::function<void(int)> selectPage)
    : QWidget(panel), tool_(tool), selectPage_(std::move(selectPage)) {
    setObjectName(QStringLiteral("TabPage_TAB"));
    setGeometry(0, 0, panel->width(), panel->height());
    pacer_ = std::make_unique<RedrawPacer>(tool_.timerHost(), "Timer_TAB_Redraw",
                                           [this] { draw(); });
    build();
    applyTexts();
    links_ += tool_.rpmTable.changed.connect([this] { markRedraw(); });
    links_ += tool_.liveData.decoded.connect([this] {
        if (shown_) {
            markRedraw();
        }
    });
    links_ += tool_.connection.identified.connect([this](int) { markRedraw(); });
    links_ += tool_.connection.disconnected.connect([this] { markRedraw(); });
    draw();
}

// Disconnecting first means no signal can reach markRedraw() once the pacer it uses has been
// destroyed.
TabPage::~TabPage() {
    links_.clear();
    pacer_.reset();
}

// `x` runs left to right across the bar, and each control is placed at `x` and then advances it by
// its width plus Margin. For example, Tr sits at 4 and Rv at 48, Clear at 96 after the extra
// Margin, and the columns label at 178 after the extra 2 * Margin.
void TabPage::build() {
    int x = Margin;
    const auto button = [this, &x](const char* name, int width, std::function<void()> clicked) {
        auto* b = named(new QPushButton(this), QString::fromUtf8(name));
        b->setGeometry(x, Margin, width, ControlHeight);
        connect(b, &QPushButton::clicked, this, std::move(clicked));
        x += width + Margin;
        return b;
    };
    transmit_ = button("Button_TAB_Tr", 40, [this] { tool_.rpmTable.transmit(); });
    receive_ = button("Button_TAB_Rv", 40, [this] { tool_.rpmTable.receive(); });
    x += Margin;
    clear_ = button("Button_TAB_Clear", 70, [this] {
        tool_.rpmTable.clear();
        focusGrid();
    });
    x += 2 * Margin;

    const auto spin = [this, &x](const char* labelName, QLabel** label, const char* name, int low,
                                 int high, int step) {
        *label = named(new QLabel(this), QString::fromUtf8(labelName));
        (*label)->setGeometry(x, Margin, 58, ControlHeight);
        (*label)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        x += 58 + 2;
        auto* box = named(new QSpinBox(this), QString::fromUtf8(name));
        box->setRange(low, high);
        box->setSingleStep(step);
        box->setGeometry(x, Margin, 48, ControlHeight);
        // Either box resizes the table with both current values. refreshControls() sets the values
        // with signals blocked, so restoring a refused size does not call back here.
        connect(box, &QSpinBox::valueChanged, this, [this] {
            // A size the table does not take puts the controls back.
            if (!tool_.rpmTable.resize(columns_->value(), rows_->value())) {
                refreshControls();
            }
        });
        x += 48 + Margin;
        return box;
    };
    // Columns step by 1 and rows by 2.
    columns_ = spin("Label_CFG_Grid_RPM_Cols", &columnsLabel_, "UpDown_CFG_Grid_RPM_Cols",
                    MinRpmColumns, MaxRpmColumns, 1);
    rows_ = spin("Label_CFG_Grid_RPM_Rows", &rowsLabel_, "UpDown_CFG_Grid_RPM_Rows", MinRpmRows,
                 MaxRpmRows, 2);

    const int editWidth = 70;
    // The edit is pinned to the bar's right edge and stays read-only until focusEdit() opens it.
    edit_ = named(new QLineEdit(this), QStringLiteral("Edit_CFG_Depend"));
    edit_->setGeometry(width() - Margin - editWidth, Margin, editWidth, ControlHeight);
    edit_->setAlignment(Qt::AlignCenter);
    edit_->setMaxLength(6);
    edit_->setReadOnly(true);
    // Return, Escape and the vertical arrows typed in the edit are routed to editKey().
    edit_->installEventFilter(new KeyFilter(this, [this](int key) { return editKey(key); }));
    // A click while no mode is open keeps the edit read-only and sends focus back to the grid.
    edit_->installEventFilter(new ClickFilter(this, [this] {
        if (tool_.rpmTable.editMode() == RpmEditMode::None) {
            edit_->setReadOnly(true);
            focusGrid();
        }
    }));
    // textEdited fires only for user typing. The table returns the text it kept, and when that
    // differs from what was typed the edit is overwritten with signals blocked, so a rejected
    // character disappears at once.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::string& kept = tool_.rpmTable.type(text.toStdString());
        const QString back = shown(kept);
        if (back != text) {
            const QSignalBlocker block(edit_);
            edit_->setText(back);
        }
    });
    // The range label takes whatever width is left between the last spin box and the edit.
    rangeLabel_ = named(new QLabel(this), QStringLiteral("Label_CFG_Depend"));
    rangeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rangeLabel_->setGeometry(x, Margin, edit_->x() - Margin - x, ControlHeight);

    area_ = named(new QWidget(this), QStringLiteral("Panel_TAB_RPM"));
    area_->setGeometry(0, BarHeight, width(), height() - BarHeight);
    corner_ = named(new QLabel(area_), QStringLiteral("Panel_CFG_Grid_RPM"));
    corner_->setAlignment(Qt::AlignCenter);
    corner_->setFrameShape(QFrame::Panel);
    corner_->setFrameShadow(QFrame::Raised);
    corner_->setText(QStringLiteral("ms\\RPM"));
    grid_ = new RpmGridView(*this, area_);
    // Sizes the cells and creates the header buttons for the table's current size.
    layOut();
}

// Tr and Rv keep fixed captions while their tooltips follow the caption keys. The trailing
// refreshControls() rebuilds the range label, whose caption is also looked up there.
void TabPage::applyTexts() {
    const auto text = [this](const char* key) { return captionOf(tool_, key); };
    transmit_->setText(QStringLiteral("Tr"));
    transmit_->setToolTip(text("Button_TAB_Tr_Hint"));
    receive_->setText(QStringLiteral("Rv"));
    receive_->setToolTip(text("Button_TAB_Rv_Hint"));
    clear_->setText(text("Button_TAB_Clear"));
    columnsLabel_->setText(text("Label_CFG_Grid_RPM_Cols"));
    rowsLabel_->setText(text("Label_CFG_Grid_RPM_Rows"));
    corner_->setText(QStringLiteral("ms\\RPM"));
    refreshControls();
}

// Returns ',' only when the locale's decimal point is a comma, and '.' otherwise. The result is
// passed to every formatted value on the page.
char TabPage::separator() const {
    const QString point = QLocale().decimalPoint();
    return point == QStringLiteral(",") ? ',' : '.';
}

// The table's text uses '.', so under a comma locale "1.25" is shown as "1,25".
QString TabPage::shown(const std::string& text) const {
    QString s = QString::fromStdString(text);
    if (separator() == ',') {
        s.replace(QLatin1Char('.'), QLatin1Char(','));
    }
    return s;
}

// The table is told whether the page is visible on every call. On showing, an open header mode is
// dropped first, then the block is laid out again and any marked redraw is drawn immediately.
void TabPage::setShown(bool shown) {
    shown_ = shown;
    RpmTable& table = tool_.rpmTable;
    table.setPageVisible(shown);
    if (shown) {
        // A header left pressed is released.
        if (table.editMode() == RpmEditMode::Column || table.editMode() == RpmEditMode::Row) {
            table.escape();
        }
        layOut();
        pacer_->flush();
        focusGrid();
    }
}

// Only schedules a redraw: the pacer calls draw() later, so a burst of changes costs one repaint.
void TabPage::markRedraw() { pacer_->mark(); }

void TabPage::redrawNow() { pacer_->flush(); }

// Selecting all means the next typed character replaces the whole value.
void TabPage::focusEdit() {
    edit_->setReadOnly(false);
    edit_->setFocus();
    edit_->selectAll();
}

void TabPage::focusGrid() { grid_->setFocus(); }

// The block of headers and cells, centred in the panel: a cell is the panel's width and height
// shared among the columns and rows plus two.
void TabPage::layOut() {
    // Both counts are at least 1, so an empty table never divides by zero. With a 600x400 area, 4
    // columns and 3 rows: cells are 600/6 = 100 by 400/5 = 80, the block is 500x320, it starts at
    // (50, 40), and the grid sits at (150, 120) with a size of 400x240.
    const RpmTableModel& table = tool_.rpmTable.table;
    const int n = std::max(table.columnCount(), 1);
    const int m = std::max(table.rowCount(), 1);
    cellWidth_ = area_->width() / (n + 2);
    cellHeight_ = area_->height() / (m + 2);
    const int blockWidth = (n + 1) * cellWidth_;
    const int blockHeight = (m + 1) * cellHeight_;
    const int left = (area_->width() - blockWidth) / 2;
    const int top = (area_->height() - blockHeight) / 2;
    corner_->setGeometry(left, top, cellWidth_, cellHeight_);
    grid_->setGeometry(left + cellWidth_, top + cellHeight_, n * cellWidth_, m * cellHeight_);
    // Headers have to exist before the loops below can place them.
    rebuildHeaders();
    for (int c = 0; c < static_cast<int>(columnButtons_.size()); ++c) {
        columnButtons_[static_cast<std::size_t>(c)]->setGeometry(
            left + (c + 1) * cellWidth_, top, cellWidth_, cellHeight_);
    }
    for (int r = 0; r < static_cast<int>(rowButtons_.size()); ++r) {
        rowButtons_[static_cast<std::size_t>(r)]->setGeometry(
            left, top + (r + 1) * cellHeight_, cellWidth_, cellHeight_);
    }
    // Runs last because it measures the corner's new size.
    fitFont();
}

void TabPage::rebuildHeaders() {
    const RpmTableModel& table = tool_.rpmTable.table;
    // `builtColumns_` and `builtRows_` start at -1, so the first call always builds. After that,
    // buttons are recreated only when a count changes.
    if (builtColumns_ == table.columnCount() && builtRows_ == table.rowCount()) {
        return;
    }
    for (QPushButton* b : columnButtons_) {
        delete b;
    }
    for (QPushButton* b : rowButtons_) {
        delete b;
    }
    columnButtons_.clear();
    rowButtons_.clear();
    const auto header = [this](const QString& name, std::function<void()> pressed) {
        auto* b = named(new QPushButton(area_), name);
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        // The table decides whether the header is down: the button only shows it.
        connect(b, &QPushButton::clicked, this, [this, pressed = std::move(pressed)] {
            pressed();
            refreshControls();
            if (tool_.rpmTable.editMode() == RpmEditMode::None) {
                focusGrid();
            } else {
                focusEdit();
            }
        });
        // Buttons created after the area is already visible are not shown automatically.
        b->show();
        return b;
    };
    for (int c = 0; c < table.columnCount(); ++c) {
        columnButtons_.push_back(header(QStringLiteral("RPM_Col_%1").arg(c + 1),
                                        [this, c] { tool_.rpmTable.pressColumn(c); }));
    }
    for (int r = 0; r < table.rowCount(); ++r) {
        rowButtons_.push_back(header(QStringLiteral("RPM_Row_%1").arg(r + 1),
                                     [this, r] { tool_.rpmTable.pressRow(r); }));
    }
    builtColumns_ = table.columnCount();
    builtRows_ = table.rowCount();
    // The keyboard cell is clamped into the new size, for example column 7 becomes 4 when only 5
    // columns remain. The anchor then collapses onto it, so no selection block is left pointing
    // outside the table.
    cursorColumn_ = std::min(cursorColumn_, std::max(builtColumns_ - 1, 0));
    cursorRow_ = std::min(cursorRow_, std::max(builtRows_ - 1, 0));
    anchorColumn_ = cursorColumn_;
    anchorRow_ = cursorRow_;
}

// The largest size, from 8 up, at which "8000" fits the corner's height less 6 pixels (and its
// width, so no header is cut); below 8 only when even 8 does not fit.
void TabPage::fitFont() {
    // First the size shrinks from 8 towards 5 while "8000" does not fit. Then it grows while the
    // next size still fits, up to 72. Growing after shrinking cannot pass a size that failed,
    // because text metrics grow with the point size.
    const QString sample = QStringLiteral("8000");
    const auto fits = [&](int size) {
        const QFontMetrics metrics(boldFont(font(), size));
        return metrics.height() <= corner_->height() - 6 &&
               metrics.horizontalAdvance(sample) <= corner_->width() - 4;
    };
    int size = 8;
    while (size > 5 && !fits(size)) {
        --size;
    }
    while (size < 72 && fits(size + 1)) {
        ++size;
    }
    fontSize_ = size;
    const QFont f = boldFont(font(), size);
    // The corner's caption is longer than a header: as large as fits, at most the headers' size.
    int cornerSize = size;
    // The corner's caption gets its own size: it starts at the headers' size and shrinks only
    // until it fits the corner's width.
    while (cornerSize > 5 && QFontMetrics(boldFont(font(), cornerSize))
                                     .horizontalAdvance(corner_->text()) > corner_->width() - 4) {
        --cornerSize;
    }
    corner_->setFont(boldFont(font(), cornerSize));
    for (QPushButton* b : columnButtons_) {
        b->setFont(f);
    }
    for (QPushButton* b : rowButtons_) {
        b->setFont(f);
    }
}

// Coordinates are in the grid's own image, with no offset for headers or margins.
QRect TabPage::cellRect(int column, int row) const {
    return {column * cellWidth_, row * cellHeight_, cellWidth_, cellHeight_};
}

// Returns -1 before the first layout, for negative points and past the last column or row. For
// example, with 100x80 cells the point (250, 170) gives column 2, row 2.
int TabPage::cellAt(QPoint at, int* row) const {
    const RpmTableModel& table = tool_.rpmTable.table;
    if (cellWidth_ <= 0 || cellHeight_ <= 0 || at.x() < 0 || at.y() < 0) {
        return -1;
    }
    const int c = at.x() / cellWidth_;
    const int r = at.y() / cellHeight_;
    if (c >= table.columnCount() || r >= table.rowCount()) {
        return -1;
    }
    *row = r;
    return c;
}

// `drawCount_` counts every repaint, including ones that change nothing.
void TabPage::draw() {
    ++drawCount_;
    const RpmTable& rpm = tool_.rpmTable;
    const RpmTableModel& table = rpm.table;
    if (builtColumns_ != table.columnCount() || builtRows_ != table.rowCount()) {
        layOut();
    }
    // The minimum of 1x1 keeps the image valid while the grid has no size.
    const QSize size = grid_->size().expandedTo(QSize(1, 1));
    if (image_.size() != size) {
        image_ = QImage(size, QImage::Format_RGB32);
    }
    image_.fill(kCellBackground);
    QPainter p(&image_);
    // Cell text uses the fitted size but not bold, unlike the headers.
    p.setFont(QFont(font().family(), fontSize_));
    const char sep = separator();
    for (int c = 0; c < table.columnCount(); ++c) {
        for (int r = 0; r < table.rowCount(); ++r) {
            const QRect cell = cellRect(c, r);
            const RpmCellLook look = rpm.cellLook(c, r);
            QColor ground = kCellBackground;
            QColor ink = kCellText;
            // A zero scheme colour means the cell keeps the plain background. Otherwise it marks
            // the live cell, the trail or the selection.
            if (look.schemeColour != 0) {
                ground = schemeColour(look.schemeColour);
            }
            if (rpmCellChanged(table, c, r)) {
                ink = schemeColour(ChangedTextColour);
            }
            p.fillRect(cell, ground);
            p.setPen(kGridLine);
            // Shrinking the rectangle by one pixel keeps each cell's border inside its own
            // rectangle.
            p.drawRect(cell.adjusted(0, 0, -1, -1));
            p.setPen(ink);
            const int value = table.cells[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)];
            p.drawText(cell, Qt::AlignCenter, QString::fromStdString(rpmValueText(value, 2, sep)));
        }
    }
    // The dotted keyboard cell is drawn only while the grid has focus, and never for an empty
    // table.
    if (grid_->hasFocus() && table.columnCount() > 0 && table.rowCount() > 0) {
        QPen pen(Qt::black);
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.drawRect(cellRect(cursorColumn_, cursorRow_).adjusted(1, 1, -2, -2));
    }
    p.end();
    // The controls are refreshed on each repaint, so headers and the edit follow any table change
    // that marked the redraw.
    refreshControls();
    grid_->update();
}

// Tr and Rv are enabled only while a controller is connected.
void TabPage::refreshControls() {
    const RpmTable& rpm = tool_.rpmTable;
    const RpmTableModel& table = rpm.table;
    const bool connected = tool_.run.ControllerConnected;
    transmit_->setEnabled(connected);
    receive_->setEnabled(connected);
    {
        // Signals are blocked so setting the table's size does not call resize() again through
        // valueChanged.
        const QSignalBlocker blockColumns(columns_);
        const QSignalBlocker blockRows(rows_);
        columns_->setValue(table.columnCount());
        rows_->setValue(table.rowCount());
    }
    for (QWidget* w : {static_cast<QWidget*>(columns_), static_cast<QWidget*>(rows_),
                       static_cast<QWidget*>(columnsLabel_), static_cast<QWidget*>(rowsLabel_)}) {
        // A fixed-size table hides both spin boxes and their labels.
        w->setVisible(!rpm.fixedSize);
    }
    const char sep = separator();
    // The loops are bounded by both the buttons and the table, because refreshControls() can run,
    // for example from a spin box, before rebuildHeaders() has caught up with a new size.
    for (int c = 0; c < static_cast<int>(columnButtons_.size()) && c < table.columnCount(); ++c) {
        QPushButton* b = columnButtons_[static_cast<std::size_t>(c)];
        b->setText(QString::number(table.columns[static_cast<std::size_t>(c)]));
        b->setChecked(rpm.editMode() == RpmEditMode::Column && rpm.editIndex() == c);
    }
    for (int r = 0; r < static_cast<int>(rowButtons_.size()) && r < table.rowCount(); ++r) {
        QPushButton* b = rowButtons_[static_cast<std::size_t>(r)];
        b->setText(
            QString::fromStdString(rpmValueText(table.rows[static_cast<std::size_t>(r)], 1, sep)));
        b->setChecked(rpm.editMode() == RpmEditMode::Row && rpm.editIndex() == r);
    }
    // The range text is appended to the label only while an edit mode is open, and the edit is
    // forced read-only otherwise.
    const bool open = rpm.editMode() != RpmEditMode::None;
    const QString range = captionOf(tool_, "Label_CFG_Depend");
    rangeLabel_->setText(open ? range + QStringLiteral("  ") +
                                    QString::fromStdString(rpm.rangeText(sep))
                              : range);
    if (!open) {
        edit_->setReadOnly(true);
    }
    const QString text = shown(rpm.editText());
    // The edit is rewritten only when the text differs, so a value being typed is not reset by an
    // unrelated refresh.
    if (edit_->text() != text) {
        const QSignalBlocker block(edit_);
        edit_->setText(text);
    }
}

// A press makes a one-cell block whose anchor and keyboard cell are both the pressed cell, and
// opens the edit on it.
void TabPage::cellPressed(int column, int row) {
    grid_->setFocus();
    anchorColumn_ = cursorColumn_ = column;
    anchorRow_ = cursorRow_ = row;
    tool_.rpmTable.selectCells({column, row, column, row});
    refreshControls();
    focusEdit();
}

void TabPage::cellDragged(int column, int row) {
    // Moves within the same cell are dropped, so a drag reselects only when it enters a new cell.
    if (column == cursorColumn_ && row == cursorRow_) {
        return;
    }
    cursorColumn_ = column;
    cursorRow_ = row;
    // The anchor stays where the press was, and the block runs from there to the cell under the
    // pointer.
    tool_.rpmTable.selectCells({anchorColumn_, anchorRow_, column, row});
    refreshControls();
    focusEdit();
}

bool TabPage::gridKey(int key, Qt::KeyboardModifiers modifiers) {
    // F1..F6 map to pages 0..5, for example F3 selects page 2. The key counts as handled even
    // without a callback.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F6) {
        if (selectPage_) {
            selectPage_(key - Qt::Key_F1);
        }
        return true;
    }
    const RpmTableModel& table = tool_.rpmTable.table;
    // With an empty table no other key is used.
    if (table.columnCount() == 0 || table.rowCount() == 0) {
        return false;
    }
    int dc = 0;
    int dr = 0;
    switch (key) {
        case Qt::Key_Left:
            dc = -1;
            break;
        case Qt::Key_Right:
            dc = 1;
            break;
        case Qt::Key_Up:
            dr = -1;
            break;
        case Qt::Key_Down:
            dr = 1;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The block from the anchor to the keyboard cell opens the cell mode.
            tool_.rpmTable.selectCells({anchorColumn_, anchorRow_, cursorColumn_, cursorRow_});
            refreshControls();
            focusEdit();
            return true;
        default:
            return false;
    }
    // Moves stop at the edges: Left from column 0 stays at 0.
    cursorColumn_ = std::clamp(cursorColumn_ + dc, 0, table.columnCount() - 1);
    cursorRow_ = std::clamp(cursorRow_ + dr, 0, table.rowCount() - 1);
    // Without Shift the anchor follows the cursor. With Shift it stays, so Shift plus the arrow
    // keys widens the block that Enter will select.
    if (!(modifiers & Qt::ShiftModifier)) {
        anchorColumn_ = cursorColumn_;
        anchorRow_ = cursorRow_;
    }
    markRedraw();
    return true;
}

// Up and Down step the value by +1 and -1. Any other key returns false and is left to the edit.
bool TabPage::editKey(int key) {
    RpmTable& rpm = tool_.rpmTable;
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            rpm.enter();
            break;
        case Qt::Key_Escape:
            rpm.escape();
            break;
        case Qt::Key_Up:
            rpm.step(1);
            break;
        case Qt::Key_Down:
            rpm.step(-1);
            break;
        default:
            return false;
    }
    refreshControls();
    // Once the table has closed its mode, focus goes back to the grid. Otherwise the new value is
    // selected, ready to be overtyped.
    if (rpm.editMode() == RpmEditMode::None) {
        focusGrid();
    } else {
        edit_->selectAll();
    }
    return true;
}

}  // namespace kx
