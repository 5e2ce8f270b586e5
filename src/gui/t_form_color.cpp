/*
 * A non-modal, always-on-top window for editing the colour scheme. It has two check boxes bound to
 * settings, a list of colour entries, ON and OFF samples each with a button to pick a colour, a
 * reset button and a font request. Each edit writes straight into tool_.settings or
 * tool_.colourScheme, and changed() then fires the scheme's changed signal. The constructor
 * subscribes refresh() to that signal, so this window redraws by the same path as any other
 * listener. filling_ mutes the check box handlers while widgets are set from code, and current_
 * holds the chosen entry index.
 */
#include "gui/t_form_color.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/captions.h"
#include "gui/named.h"
#include "gui/scheme_colours.h"

namespace kx {
namespace {

// Draws a 64x20 swatch in the colour, with a black frame when enabled and a grey one when not. The
// rectangle is one pixel short each way so that its outline stays inside the pixmap.
QPixmap sample(const QColor& colour, bool enabled) {
    QPixmap pixmap(64, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(enabled ? Qt::black : Qt::gray);
    p.setBrush(colour);
    p.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return pixmap;
}

}  // namespace

TForm_Color::TForm_Color(Tool& tool, QWidget* parent) : QDialog(parent), tool_(tool) {
    setObjectName(QStringLiteral("TForm_Color"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setModal(false);
    // The default picker can be replaced. An invalid colour from the dialog, meaning it was
    // cancelled, becomes nullopt.
    askColour = [this](const QColor& initial) -> std::optional<QColor> {
        const QColor c = QColorDialog::getColor(initial, this);
        return c.isValid() ? std::optional<QColor>(c) : std::nullopt;
    };
    build();
    applyTexts();
    // Any change to the scheme, whether it comes from this window or elsewhere, refreshes the
    // check boxes and samples.
    links_ += tool_.colourScheme.changed.connect([this] { refresh(); });
}

TForm_Color::~TForm_Color() = default;

void TForm_Color::build() {
    auto* grid = new QGridLayout(this);
    colorsOn_ = named(new QCheckBox(this), "CheckBox_Colors");
    colorsFont_ = named(new QCheckBox(this), "CheckBox_Colors_Font");
    entries_ = named(new QComboBox(this), "ComboBox_Colors");
    // With the box editable and NoInsert, typing can select an entry but never adds one.
    entries_->setEditable(true);
    entries_->setInsertPolicy(QComboBox::NoInsert);
    entries_->setMinimumWidth(360);
    onSample_ = named(new QLabel(this), "Image_Color_ON");
    offSample_ = named(new QLabel(this), "Image_Color_OFF");
    onButton_ = named(new QPushButton(this), "Button_Color_ON");
    offButton_ = named(new QPushButton(this), "Button_Color_OFF");
    default_ = named(new QPushButton(this), "Button_Default");
    font_ = named(new QPushButton(this), "Button_Font_Setting");

    grid->addWidget(colorsOn_, 0, 0, 1, 2);
    grid->addWidget(colorsFont_, 1, 0, 1, 2);
    grid->addWidget(entries_, 2, 0, 1, 2);
    grid->addWidget(onSample_, 3, 0);
    grid->addWidget(onButton_, 3, 1);
    grid->addWidget(offSample_, 4, 0);
    grid->addWidget(offButton_, 4, 1);
    grid->addWidget(default_, 5, 0);
    grid->addWidget(font_, 5, 1);

    connect(colorsOn_, &QCheckBox::toggled, this, [this](bool on) {
        // refresh() sets filling_ while it copies the settings into the boxes. Without this check
        // that copy would write the values back and notify again.
        if (filling_) {
            return;
        }
        tool_.settings.Colors_ON = on;
        changed();
    });
    connect(colorsFont_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_) {
            return;
        }
        // This box is bound to settings.Colors_OFF, and refresh reads it back from the same field.
        tool_.settings.Colors_OFF = on;
        changed();
    });
    connect(entries_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        // activated fires only on a user's choice, so current_ changes only through the user.
        current_ = index;
        refresh();
    });
    // A typed text that names no entry gives way to the current entry's.
    connect(entries_->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        // Typed text that matches item 3 selects entry 3; otherwise current_ stays as it was and
        // refresh puts back that entry's text.
        const int found = entries_->findText(entries_->currentText());
        if (found >= 0) {
            current_ = found;
        }
        refresh();
    });
    connect(onButton_, &QPushButton::clicked, this, [this] { chooseColour(true); });
    connect(offButton_, &QPushButton::clicked, this, [this] { chooseColour(false); });
    connect(default_, &QPushButton::clicked, this, [this] {
        tool_.colourScheme.reset();
        changed();
    });
    connect(font_, &QPushButton::clicked, this, [this] { fontRequested.notify(); });
}

void TForm_Color::applyTexts() {
    setWindowTitle(captionOf(tool_, "Color"));
    colorsOn_->setText(captionOf(tool_, "Color") + QStringLiteral(" (") +
                       captionOf(tool_, "Turn_On_Off") + QStringLiteral(")"));
    colorsFont_->setText(captionOf(tool_, "Colors_Text_Font"));
    onButton_->setText(captionOf(tool_, "Color") + QStringLiteral(" \"ON\""));
    offButton_->setText(captionOf(tool_, "Color") + QStringLiteral(" \"OFF\""));
    default_->setText(captionOf(tool_, "Default"));
    font_->setText(captionOf(tool_, "Font"));
    // While the window is hidden the entries are left alone, because showEvent fills them.
    if (isVisible()) {
        fillEntries();
    }
}

void TForm_Color::fillEntries() {
    filling_ = true;
    // The row is read before clear(), which empties the box and resets its index to -1. When no
    // row was chosen, std::max below falls back to the first entry.
    const int row = entries_->currentIndex();
    entries_->clear();
    for (const ColourEntry& e : colourTable()) {
        entries_->addItem(captionOf(tool_, e.key));
    }
    // A new language keeps the entry chosen.
    entries_->setCurrentIndex(std::max(row, 0));
    filling_ = false;
}

void TForm_Color::present() {
    show();
    raise();
    activateWindow();
}

void TForm_Color::showEvent(QShowEvent* event) {
    applyTexts();
    fillEntries();
    refresh();
    QDialog::showEvent(event);
}

void TForm_Color::refresh() {
    filling_ = true;
    colorsOn_->setChecked(tool_.settings.Colors_ON);
    colorsFont_->setChecked(tool_.settings.Colors_OFF);
    // An out-of-range current_, such as -1 before any choice, leaves the box with no selection and
    // no text.
    if (current_ >= 0 && current_ < entries_->count()) {
        entries_->setCurrentIndex(current_);
    } else {
        entries_->setCurrentIndex(-1);
        entries_->setEditText(QString());
    }
    filling_ = false;
    // colourWindowView decides the sample colours and whether ON and OFF are enabled for current_;
    // the widgets only mirror that decision.
    const ColourWindowView v = colourWindowView(tool_.colourScheme, tool_.settings, current_);
    onSample_->setPixmap(sample(colourFromCode(v.onSample), v.onEnabled));
    offSample_->setPixmap(sample(colourFromCode(v.offSample), v.offEnabled));
    onSample_->setEnabled(v.onEnabled);
    onButton_->setEnabled(v.onEnabled);
    offSample_->setEnabled(v.offEnabled);
    offButton_->setEnabled(v.offEnabled);
}

void TForm_Color::chooseColour(bool on) {
    const ColourWindowView v = colourWindowView(tool_.colourScheme, tool_.settings, current_);
    // The scheme's On and Off arrays are indexed by v.entry, not by current_ directly.
    const ColourCode now = on ? tool_.colourScheme.On[static_cast<std::size_t>(v.entry)]
                              : tool_.colourScheme.Off[static_cast<std::size_t>(v.entry)];
    const auto chosen = askColour ? askColour(colourFromCode(now)) : std::nullopt;
    // A cancelled dialog, or no askColour at all, leaves the scheme untouched and sends no signal.
    if (!chosen) {
        return;
    }
    tool_.colourScheme.set(v.entry, on, codeFromColour(*chosen));
    changed();
}

void TForm_Color::changed() {
    // Everything coloured takes its colours again; the samples follow through the signal.
    tool_.colourScheme.changed.notify();
}

}  // namespace kx
