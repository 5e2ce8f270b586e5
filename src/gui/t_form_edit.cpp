/*
 * Builds and runs the object window: a list of twelve kinds, a per-kind list of choices, and
 * property controls that all write into one staged FreeObject, shown live in a label or a drawn
 * preview. editObject and createObject load staging_ and set which of Create and Apply is enabled.
 * Each control handler then edits staging_ and calls refreshPreview, while fillControls pushes
 * staging_ back into the controls. The filling_ flag is raised around every change made by code,
 * so the signals those setters emit do not write back into staging_. The object reaches the
 * dashboard only through Create or Apply; the grid controls instead write the design directly.
 */
#include "gui/t_form_edit.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "gui/captions.h"
#include "gui/dashboard_view.h"
#include "gui/named.h"
#include "gui/scheme_colours.h"

namespace kx {
namespace {

// The staged object of a picture or draw box, drawn by the dashboard's own painter.
class ExamplePicture : public QWidget {
  public:
    // Keeps a reference, not a copy, to the object it is given. The form passes its own staging_,
    // so each staged edit is drawn on the next repaint without handing the object over again.
    ExamplePicture(Tool& tool, const FreeObject& object, QWidget* parent)
        : QWidget(parent), painter_(tool), object_(object) {}
    // Set by refreshPreview before each update, so one widget previews both pictures and draw
    // shapes.
    FreeKind kind = FreeKind::Picture;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        painter_.paintPreview(p, size(), kind, object_);
    }

  private:
    DashboardPainter painter_;
    const FreeObject& object_;
};

}  // namespace

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The scheme colour of a signal a text or data box shows (types 1..12), else none.
std::optional<ColourCode> signalColour(int type) {
    // Indexed directly by the type; type 5, for example, reads scheme entry 3.
    static constexpr int Entries[] = {0, 0, 22, 20, 2, 3, 2, 9, 10, 11, 5, 6, 7};
    if (type < 1 || type > 12) {
        return std::nullopt;
    }
    // An invalid colour from the scheme gives none, so the caller keeps the font colour it had.
    const QColor c = schemeOnColour(Entries[type]);
    if (!c.isValid()) {
        return std::nullopt;
    }
    // Packs the colour with red in the low byte: red 0x12, green 0x34 and blue 0x56 give 0x563412.
    return static_cast<ColourCode>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QColor shown(ColourCode c) {
    // A code with any bit set in its top byte is shown light grey; any other code is converted
    // with colourFromBgr.
    return (c & 0xFF000000u) != 0 ? QColor(Qt::lightGray) : colourFromBgr(c);
}

}  // namespace

TForm_Edit::TForm_Edit(Tool& tool, QWidget* parent) : QDialog(parent), tool_(tool) {
    setObjectName(QStringLiteral("Form_Edit"));
    setWindowTitle(captionOf(tool_, "Form_Edit"));
    build();
}

void TForm_Edit::build() {
    // Fixed size, because every control below is placed by absolute geometry rather than by a
    // layout.
    setFixedSize(470, 330);
    // Labels default to 90 pixels wide, which is why the field beside each one starts at x + 92.
    const auto label = [this](const char* key, int x, int y, int w = 90) {
        auto* l = new QLabel(captionOf(tool_, key), this);
        l->setGeometry(x, y, w, 20);
        return l;
    };
    kinds_ = named(new QListWidget(this), "ListBox_EDT_Objects");
    kinds_->setGeometry(6, 6, 170, 200);
    // Row k - 1 holds kind k. Everything else reads the kind back as currentRow() + 1, so row -1
    // gives kind 0, no kind.
    for (int k = 1; k <= 12; ++k) {
        kinds_->addItem(captionOf(tool_, editorKindTextKey(k)));
    }
    choices_ = named(new QListWidget(this), "ListBox_EDT_Language");
    choices_->setGeometry(6, 212, 170, 112);

    int y = 6;
    const int x = 186;
    label("Label_EDT_Caption", x, y);
    caption_ = named(new QLineEdit(this), "Edit_EDT_Caption");
    caption_->setGeometry(x + 92, y, 180, 20);
    y += 24;
    label("Label_EDT_Image", x, y);
    image_ = named(new QLineEdit(this), "Edit_EDT_Image");
    image_->setGeometry(x + 92, y, 154, 20);
    image_->setFixedWidth(130);
    auto* loadImage = named(new QPushButton(QStringLiteral("..."), this), "Button_EDT_Image_Load");
    loadImage->setGeometry(x + 226, y, 22, 20);
    auto* clearImage = named(new QPushButton(QStringLiteral("X"), this), "Button_EDT_Image_Clear");
    clearImage->setGeometry(x + 250, y, 22, 20);
    y += 24;
    const auto spin = [this](const char* name, int px, int py, int lo, int hi) {
        auto* s = named(new QSpinBox(this), name);
        s->setRange(lo, hi);
        s->setGeometry(px, py, 64, 20);
        return s;
    };
    label("Label_EDT_Width", x, y, 46);
    // Width and height can never go below 1 nor beyond the design frame.
    width_ = spin("UpDown_EDT_Width", x + 46, y, 1, DesignFrameWidth);
    label("Label_EDT_Height", x + 140, y, 50);
    height_ = spin("UpDown_EDT_Height", x + 190, y, 1, DesignFrameHeight);
    y += 24;
    label("Label_EDT_Frame", x, y, 46);
    frame_ = spin("UpDown_EDT_Frame", x + 46, y, 0, 100);
    transparent_ = named(new QCheckBox(captionOf(tool_, "CheckBox_EDT_Transparent"), this),
                         "CheckBox_EDT_Transparent");
    transparent_->setGeometry(x + 140, y, 140, 20);
    y += 24;
    fontColour_ = named(new QPushButton(captionOf(tool_, "Label_EDT_Font_Color"), this),
                        "Panel_EDT_Font_Color");
    fontColour_->setGeometry(x, y, 134, 22);
    groundColour_ = named(new QPushButton(captionOf(tool_, "Label_EDT_Ground_Color"), this),
                          "Panel_EDT_Ground_Color");
    groundColour_->setGeometry(x + 140, y, 134, 22);
    y += 26;
    label("Label_EDT_Dimension", x, y);
    dimension_ = named(new QComboBox(this), "ComboBox_EDT_Dimension");
    dimension_->setGeometry(x + 92, y, 180, 20);
    // Index 0 is the off entry and index d is Dimension d, so fillControls can select
    // dimensionOf(staging_) directly. Each suffix is shown without its first character.
    dimension_->addItem(captionOf(tool_, "F1_DSG_Function_Off"));
    for (int d = 1; d < DimensionCount; ++d) {
        dimension_->addItem(qs(dimensionSuffix(static_cast<Dimension>(d), [this](const std::string& k) {
                                   return tool_.text(k);
                               }).substr(1)));
    }
    y += 24;
    // A long caption takes the free room below it too, beside the true/false choice.
    QLabel* assign = label("Label_EDT_Assign_CFG", x, y);
    assign->setWordWrap(true);
    assign->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    assign->resize(assign->width(), 44);
    condition_ = named(new QComboBox(this), "ComboBox_EDT_Assign_CFG");
    condition_->setGeometry(x + 92, y, 180, 20);
    // Index c is condition c, matching conditionOf in fillControls; only condition 4 gets " LPG"
    // appended.
    for (int c = 0; c < ConditionCount; ++c) {
        condition_->addItem(captionOf(tool_, conditionTextKey(c)) +
                            (c == 4 ? QStringLiteral(" LPG") : QString()));
    }
    y += 24;
    // Both buttons share this parent and are therefore mutually exclusive. Only whenTrue_ is
    // connected, because clicking False unchecks True, and its toggled(false) stores the choice.
    whenTrue_ = named(new QRadioButton(QStringLiteral("True"), this), "RadioButton_EDT_Assign_CFG_True");
    whenTrue_->setGeometry(x + 92, y, 80, 20);
    whenFalse_ = named(new QRadioButton(QStringLiteral("False"), this), "RadioButton_EDT_Assign_CFG_False");
    whenFalse_->setGeometry(x + 180, y, 80, 20);
    y += 24;
    front_ = named(new QCheckBox(captionOf(tool_, "CheckBox_EDT_BringToFront"), this),
                   "CheckBox_EDT_BringToFront");
    front_->setGeometry(x, y, 134, 20);
    label("Label_EDT_Grid_Step", x + 140, y, 70);
    grid_ = spin("UpDown_EDT_Grid", x + 210, y, 0, 100);
    grid_->setFixedWidth(50);
    y += 24;
    gridOn_ = named(new QCheckBox(captionOf(tool_, "CheckBox_EDT_Grid_On"), this), "CheckBox_EDT_Grid_On");
    gridOn_->setGeometry(x + 140, y, 134, 20);
    // The label and the drawn preview take the same rectangle; refreshPreview shows exactly one of
    // them.
    example_ = named(new QLabel(this), "Label_EDT_Example");
    example_->setGeometry(x, y, 134, 36);
    example_->setAlignment(Qt::AlignCenter);
    example_->setAutoFillBackground(true);
    // Given staging_ itself, so the preview follows every staged edit.
    examplePicture_ = named(new ExamplePicture(tool_, staging_, this), "Image_EDT_Example");
    examplePicture_->setGeometry(example_->geometry());
    examplePicture_->hide();
    y = 300;
    create_ = named(new QPushButton(captionOf(tool_, "Button_EDT_Create"), this), "Button_EDT_Create");
    create_->setGeometry(x, y, 86, 24);
    apply_ = named(new QPushButton(captionOf(tool_, "Button_EDT_Apply"), this), "Button_EDT_Apply");
    apply_->setGeometry(x + 92, y, 86, 24);
    auto* byDefault = named(new QPushButton(captionOf(tool_, "Button_EDT_Default"), this),
                            "Button_EDT_Default");
    byDefault->setGeometry(x + 184, y, 86, 24);

    // Every change goes into the staging record and the preview.
    const auto staged = [this](auto apply) {
        // Wraps a setter into a slot of any signature. The values are passed on only when not
        // filling, and the preview is redrawn after each one. Without the check, loading the
        // controls from staging_ would run every setter and redraw once per control.
        return [this, apply](auto... v) {
            if (!filling_) {
                apply(v...);
                refreshPreview();
            }
        };
    };
    // Kind and choice changes are not wrapped in staged, because both check filling_ themselves.
    connect(kinds_, &QListWidget::currentRowChanged, this, [this] { kindChosen(); });
    connect(choices_, &QListWidget::currentRowChanged, this, [this] { choicePicked(); });
    connect(caption_, &QLineEdit::textEdited, this,
            staged([this](const QString& t) { staging_.caption = t.trimmed().toStdString(); }));
    connect(image_, &QLineEdit::textEdited, this,
            staged([this](const QString& t) { staging_.image = t.trimmed().toStdString(); }));
    // Both the record and the box must be cleared here, because clearing the box by code does not
    // emit textEdited.
    connect(clearImage, &QPushButton::clicked, this, staged([this](bool) {
                staging_.image.clear();
                image_->clear();
            }));
    // Only a picture of the designs folder: the design keeps its file name.
    connect(loadImage, &QPushButton::clicked, this, [this] {
        const QString folder = QString::fromStdString(tool_.dashboard.picturesFolder().string());
        const QString chosen = QFileDialog::getOpenFileName(this, captionOf(tool_, "Label_EDT_Image"),
                                                            folder, QStringLiteral("*.jpg"));
        // An empty name means the dialog was cancelled.
        if (chosen.isEmpty()) {
            return;
        }
        const QFileInfo file(chosen);
        // Canonical paths are compared, so the same folder reached through another spelling or a
        // link still matches. A file in a subfolder is refused.
        if (file.absoluteDir().canonicalPath() != QDir(folder).canonicalPath()) {
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("Pictures of a design are taken from %1 only")
                                     .arg(QDir::toNativeSeparators(folder)));
            return;
        }
        // Only the file name is kept, which is why the folder check above is needed. This slot is
        // not wrapped in staged, so it redraws the preview itself.
        staging_.image = file.fileName().toStdString();
        image_->setText(file.fileName());
        refreshPreview();
    });
    connect(width_, &QSpinBox::valueChanged, this, staged([this](int v) { staging_.rect.width = v; }));
    connect(height_, &QSpinBox::valueChanged, this, staged([this](int v) { staging_.rect.height = v; }));
    connect(frame_, &QSpinBox::valueChanged, this, staged([this](int v) { staging_.frame = v; }));
    connect(transparent_, &QCheckBox::toggled, this, staged([this](bool v) { staging_.transparent = v; }));
    // currentIndexChanged reports -1 when a box is emptied; this value and the condition's below
    // are clamped to 0, so the staged index stays valid.
    connect(dimension_, &QComboBox::currentIndexChanged, this,
            staged([this](int v) { staging_.dimension = std::max(0, v); }));
    connect(condition_, &QComboBox::currentIndexChanged, this,
            staged([this](int v) { staging_.condition = std::max(0, v); }));
    connect(whenTrue_, &QRadioButton::toggled, this, staged([this](bool v) { staging_.shownWhen = v; }));
    connect(front_, &QCheckBox::toggled, this, staged([this](bool v) { staging_.bringToFront = v; }));
    connect(fontColour_, &QPushButton::clicked, this, [this] { pickColour(true); });
    connect(groundColour_, &QPushButton::clicked, this, [this] { pickColour(false); });
    // The grid belongs to the design, not to the object, so it is written straight to the
    // dashboard. fillControls then picks up the new step for the size arrows.
    connect(grid_, &QSpinBox::valueChanged, this, [this](int v) {
        if (!filling_) {
            tool_.dashboard.design.gridStep = v;
            fillControls();
        }
    });
    connect(gridOn_, &QCheckBox::toggled, this, [this](bool v) {
        if (!filling_) {
            tool_.dashboard.design.gridOn = v;
            fillControls();
        }
    });
    // The kind is the list row plus one. The window closes only when the dashboard accepts the
    // object; otherwise it stays open with the staged values.
    connect(create_, &QPushButton::clicked, this, [this] {
        if (tool_.dashboard.create(kinds_->currentRow() + 1, staging_)) {
            hide();
        }
    });
    connect(apply_, &QPushButton::clicked, this, [this] {
        // Applies only while the edited object is still the dashboard's selection, so a selection
        // change made while the window was open cannot overwrite another object.
        if (editing_ && tool_.dashboard.selected() == editing_ &&
            tool_.dashboard.applySelected(staging_)) {
            hide();
        }
    });
    // Hiding is passed as a callback, so the window closes only if askDashboardDefault runs it.
    connect(byDefault, &QPushButton::clicked, this,
            [this] { tool_.askDashboardDefault([this] { hide(); }); });
}

void TForm_Edit::editObject(ObjectRef ref) {
    const auto staged = tool_.dashboard.staged(ref);
    // A reference the dashboard cannot stage leaves the window as it was.
    if (!staged) {
        return;
    }
    editing_ = ref;
    staging_ = *staged;
    // The kind row is set under filling_ so kindChosen does not run and enable Create. The list is
    // then locked, because an edited object keeps its kind.
    filling_ = true;
    kinds_->setCurrentRow(ref.kind - 1);
    filling_ = false;
    kinds_->setEnabled(false);
    create_->setEnabled(false);
    apply_->setEnabled(true);
    // Choices come first, because fillChoices rebuilds the list for the loaded kind; fillControls
    // then loads the values and redraws the preview.
    fillChoices();
    fillControls();
    show();
    raise();
}

void TForm_Edit::createObject(int left, int top) {
    editing_.reset();
    // A new object starts from a default FreeObject; only its position comes from the caller.
    staging_ = FreeObject{};
    staging_.rect.left = left;
    staging_.rect.top = top;
    filling_ = true;
    // Row -1 means no kind, so fillChoices leaves the choice list empty and the preview shows no
    // text.
    kinds_->setCurrentRow(-1);
    kinds_->clearSelection();
    filling_ = false;
    kinds_->setEnabled(true);
    // Nothing can be created before a kind is chosen.
    create_->setEnabled(false);
    apply_->setEnabled(false);
    fillChoices();
    fillControls();
    show();
    raise();
}

void TForm_Edit::kindChosen() {
    if (filling_) {
        return;
    }
    // Create is offered only for a new object that has a kind chosen.
    create_->setEnabled(!editing_ && kinds_->currentRow() >= 0);
    fillChoices();
    refreshPreview();
}

void TForm_Edit::fillChoices() {
    // The earlier value is restored rather than cleared, so a call made while filling does not end
    // the caller's filling.
    const bool was = filling_;
    filling_ = true;
    // Clearing and refilling emit currentRowChanged; choicePicked ignores those signals under
    // filling_.
    choices_->clear();
    switch (kinds_->currentRow() + 1) {
        case 1:
            // Text boxes list all DataTypeCount types; data boxes list only the first
            // DataTypesOffered.
            for (int t = 1; t <= DataTypeCount; ++t) {
                choices_->addItem(captionOf(tool_, dataTypeTextKey(t)));
            }
            break;
        case 2:
            for (int t = 1; t <= DataTypesOffered; ++t) {
                choices_->addItem(captionOf(tool_, dataTypeTextKey(t)));
            }
            break;
        case 3: {
            const QDir folder(QString::fromStdString(tool_.dashboard.picturesFolder().string()));
            // Picture choices are the .jpg files of the pictures folder, sorted by name.
            choices_->addItems(folder.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name));
            break;
        }
        case 4:
            for (int s = 1; s <= ShapeCount; ++s) {
                choices_->addItem(captionOf(tool_, shapeTextKey(s)));
            }
            break;
        default: break;
    }
    filling_ = was;
}

void TForm_Edit::choicePicked() {
    const int row = choices_->currentRow();
    // Ignored while the list is being refilled and when no row is current.
    if (filling_ || row < 0) {
        return;
    }
    switch (kinds_->currentRow() + 1) {
        case 1:
            // A text box takes the type's text key as its caption, and the signal's scheme colour
            // when there is one. List row r is type r + 1.
            staging_.caption = dataTypeTextKey(row + 1);
            if (const auto c = signalColour(row + 1)) {
                staging_.fontColour = *c;
            }
            break;
        case 2:
            staging_.dataGen = row + 1;
            if (const auto c = signalColour(row + 1)) {
                staging_.fontColour = *c;
            }
            break;
        // Only the file name of the picked picture is staged.
        case 3: staging_.image = choices_->item(row)->text().toStdString(); break;
        case 4: staging_.dataGen = row + 1; break;
        default: break;
    }
    // Calls fillControls rather than refreshPreview, because the caption and image boxes must show
    // the new values.
    fillControls();
}

void TForm_Edit::pickColour(bool font) {
    // A reference into staging_, so the chosen colour lands directly in the font or ground field.
    ColourCode& c = font ? staging_.fontColour : staging_.groundColour;
    const QColor chosen = QColorDialog::getColor(shown(c), this);
    // A cancelled dialog returns an invalid colour and leaves the code unchanged.
    if (chosen.isValid()) {
        c = static_cast<ColourCode>(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16));
        refreshPreview();
    }
}

void TForm_Edit::fillControls() {
    // Every setter below emits its change signal; filling_ keeps those signals from staging
    // anything.
    filling_ = true;
    const Design& d = tool_.dashboard.design;
    caption_->setText(qs(staging_.caption));
    image_->setText(qs(staging_.image));
    // With the grid on, the arrows step by the grid.
    const int step = tool_.dashboard.step();
    width_->setSingleStep(step);
    height_->setSingleStep(step);
    width_->setValue(staging_.rect.width);
    height_->setValue(staging_.rect.height);
    frame_->setValue(staging_.frame);
    transparent_->setChecked(staging_.transparent);
    dimension_->setCurrentIndex(static_cast<int>(dimensionOf(staging_)));
    condition_->setCurrentIndex(conditionOf(staging_));
    whenTrue_->setChecked(staging_.shownWhen);
    whenFalse_->setChecked(!staging_.shownWhen);
    front_->setChecked(staging_.bringToFront);
    // The grid controls show the design's values, not the object's.
    grid_->setValue(d.gridStep);
    gridOn_->setChecked(d.gridOn);
    filling_ = false;
    // Redrawn once at the end, after filling_ has been lowered.
    refreshPreview();
}

void TForm_Edit::refreshPreview() {
    // Kind 0 (no row) leaves the text empty.
    const int kind = kinds_->currentRow() + 1;
    const DashboardInputs in = tool_.dashboardInputs();
    QString text;
    if (kind == 1) {
        text = qs(textBoxLabel(staging_, in));
    } else if (kind == 2) {
        text = qs(dataBoxLabel(staging_, in).text);
    } else if (kind >= 3) {
        // Kinds from 3 on show the kind's own name as text.
        text = captionOf(tool_, editorKindTextKey(kind));
    }
    // Pictures and shapes as they will be drawn; texts and values in the label.
    const auto kindOf = editorKind(kind);
    // Only free kinds of the Picture or Draw sort are drawn. A kind editorKind does not know falls
    // back to the label.
    const bool drawn = kindOf && kindOf->free &&
                       (kindOf->freeKind == FreeKind::Picture || kindOf->freeKind == FreeKind::Draw);
    if (drawn) {
        // The cast matches build, which creates examplePicture_ as an ExamplePicture.
        static_cast<ExamplePicture*>(examplePicture_)->kind = kindOf->freeKind;
        examplePicture_->update();
    }
    examplePicture_->setVisible(drawn);
    example_->setVisible(!drawn);
    example_->setText(text);
    QPalette pal = example_->palette();
    pal.setColor(QPalette::WindowText, shown(staging_.fontColour));
    // Transparent text and data boxes, and the no-kind case, show the form's own background;
    // everything else shows the ground colour.
    pal.setColor(QPalette::Window, staging_.transparent && kind <= 2 ? palette().color(QPalette::Window)
                                                                     : shown(staging_.groundColour));
    example_->setPalette(pal);
}

}  // namespace kx
