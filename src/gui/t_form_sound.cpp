/*
 * The sound window lists every sound event with a check mark showing whether it has a file, and
 * the right-hand controls edit the selected event's file, test play and alarm threshold through
 * `tool_.sounds`. The window changes controls itself in many places, and `filling_` is raised
 * around those changes so that their change signals do not write back into the settings. Each time
 * the window is shown, the selection drops to none and the list and file choices are rebuilt.
 * Picking a row runs `showSelected`, which refills the file box and then `showParam`. The sounds'
 * `changed` signal refreshes only the queue label.
 */
#include "gui/t_form_sound.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/captions.h"
#include "gui/named.h"

namespace kx {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TForm_Sound::TForm_Sound(Tool& tool, QWidget* parent) : QDialog(parent), tool_(tool) {
    setObjectName(QStringLiteral("TForm_Sound"));
    // By default the platform's file dialog opens in the given folder and shows only ".wav" files.
    // Cancelling returns an empty string, which Browse ignores.
    askFile = [this](const QString& folder) {
        return QFileDialog::getOpenFileName(this, QString(), folder,
                                            QStringLiteral("sound files (*.wav)"));
    };
    build();
    applyTexts();
    // Only the queue text follows the sounds' changes here; the list and the file box are re-read
    // when the window is shown or a row is selected.
    links_ += tool_.sounds.changed.connect([this] {
        queue_->setText(qs(tool_.sounds.queueText()));
    });
}

TForm_Sound::~TForm_Sound() = default;

void TForm_Sound::build() {
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    eventsLabel_ = named(new QLabel(this), "Label_Sound_Events");
    events_ = named(new QListWidget(this), "CheckListBox_Sound");
    events_->setMinimumWidth(360);
    // All the events at once, without scrolling.
    events_->setMinimumHeight(SoundEventCount * (events_->fontMetrics().height() + 2) + 8);
    left->addWidget(eventsLabel_);
    left->addWidget(events_);
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    soundOn_ = named(new QCheckBox(this), "CheckBox_Sound");
    soundLabel_ = named(new QLabel(this), "Label_Sound_Sound");
    files_ = named(new QComboBox(this), "ComboBox_Sound");
    files_->setEditable(true);
    // Typed names are not added to the list. A typed name reaches the settings only through
    // `editingFinished` and then `fileChosen`.
    files_->setInsertPolicy(QComboBox::NoInsert);
    files_->setMinimumWidth(220);
    browse_ = named(new QPushButton(this), "Button_Browse");
    play_ = named(new QPushButton(this), "Button_Sound_Play");
    stop_ = named(new QPushButton(this), "Button_Sound_Stop");
    default_ = named(new QPushButton(this), "Button_Default");
    paramLabel_ = named(new QLabel(this), "Label_AddParam");
    paramLabel_->setWordWrap(true);
    // Leaves room for three wrapped lines. The bottom alignment keeps a short caption next to the
    // edit below it.
    paramLabel_->setMinimumHeight(3 * paramLabel_->fontMetrics().height());
    paramLabel_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    paramEdit_ = named(new QLineEdit(this), "Edit_AddParam");
    // The value is changed only through the arrows, and the edit shows that value as formatted by
    // `soundParamText`.
    paramEdit_->setReadOnly(true);
    paramUpDown_ = named(new QSpinBox(this), "UpDown_AddParam");
    queue_ = named(new QLabel(this), "Label_Evets_msg");
    problem_ = named(new QLabel(this), "Label_Sound_Problem");
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: #c00000"));

    right->addWidget(soundOn_);
    right->addWidget(soundLabel_);
    right->addWidget(files_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(browse_);
    buttons->addWidget(play_);
    buttons->addWidget(stop_);
    right->addLayout(buttons);
    right->addWidget(paramLabel_);
    auto* param = new QHBoxLayout;
    param->addWidget(paramEdit_);
    param->addWidget(paramUpDown_);
    right->addLayout(param);
    right->addWidget(problem_);
    right->addStretch(1);
    right->addWidget(queue_);
    right->addWidget(default_);
    layout->addLayout(right);

    connect(soundOn_, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) {
            tool_.sounds.setOn(on);
        }
    });
    connect(events_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_) {
            selected_ = row;
            showSelected();
        }
    });
    connect(events_, &QListWidget::itemChanged, this, &TForm_Sound::itemChanged);
    // `activated` comes only from the user's choice of an item, so no `filling_` check is needed
    // here.
    connect(files_, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { fileChosen(files_->itemText(index)); });
    // `editingFinished` also fires when focus leaves the box, so it is ignored while the window
    // fills the box itself.
    connect(files_->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (!filling_) {
            fileChosen(files_->currentText());
        }
    });
    connect(browse_, &QPushButton::clicked, this, [this] {
        const QString soundFolder = QString::fromStdString(tool_.sounds.soundFolder().string());
        const QString chosen = askFile ? askFile(soundFolder) : QString();
        if (chosen.isEmpty()) {
            return;
        }
        // Only the sounds folder's own files: the settings keep names, not paths.
        const QFileInfo info(chosen);
        // The chosen file's folder and the sounds folder are compared after resolving their
        // canonical paths. A file in a subfolder is refused because its folder differs.
        if (QFileInfo(info.absolutePath()).canonicalFilePath() !=
            QFileInfo(soundFolder).canonicalFilePath()) {
            problem_->setText(captionOf(tool_, "Label_Sound_File_Outside") + QLatin1Char(' ') +
                              soundFolder);
            return;
        }
        fileChosen(info.fileName());
    });
    connect(play_, &QPushButton::clicked, this, [this] {
        // Plays what the box shows, trimmed, even a typed name that was never confirmed.
        tool_.sounds.playNow(files_->currentText().trimmed().toStdString());
    });
    connect(stop_, &QPushButton::clicked, this, [this] { tool_.sounds.stopPlaying(); });
    connect(default_, &QPushButton::clicked, this, [this] {
        tool_.sounds.resetDefaults();
        // After the reset, every check mark and the selected event's file are shown again from the
        // restored settings.
        refreshList();
        showSelected();
    });
    connect(paramUpDown_, qOverload<int>(&QSpinBox::valueChanged), this, [this](int value) {
        if (filling_ || selected_ < 0) {
            return;
        }
        tool_.sounds.setParam(selected_, value);
        // The threshold is stored at once, and the read-only edit shows its formatted text.
        paramEdit_->setText(qs(soundParamText(selected_, tool_.sounds.param(selected_))));
    });
}

void TForm_Sound::applyTexts() {
    setWindowTitle(captionOf(tool_, "Form_Sound"));
    eventsLabel_->setText(captionOf(tool_, "Label_Sound_Events"));
    soundLabel_->setText(captionOf(tool_, "Label_Sound_Sound"));
    soundOn_->setText(captionOf(tool_, "Label_Sound_ON"));
    browse_->setText(captionOf(tool_, "Button_Browse"));
    default_->setText(captionOf(tool_, "Button_Default"));
    play_->setText(captionOf(tool_, "Button_Sound_Play"));
    stop_->setText(captionOf(tool_, "Button_Sound_Stop"));
    // The list and the parameter caption are re-captioned only while the window is visible. A
    // hidden window gets them from `showEvent`, which calls this method first.
    if (isVisible()) {
        refreshList();
        showParam();
    }
}

void TForm_Sound::present() {
    show();
    raise();
    activateWindow();
}

void TForm_Sound::showEvent(QShowEvent* event) {
    applyTexts();
    // Every showing starts with no event selected. `refreshList` then clears the list's current
    // row, and the buttons and the parameter controls below are disabled or hidden to match.
    selected_ = -1;
    refreshList();
    refreshFiles();
    // Guards the check box's `toggled` handler, so that showing the stored state does not call
    // `setOn` again.
    filling_ = true;
    soundOn_->setChecked(tool_.sounds.on());
    filling_ = false;
    browse_->setEnabled(false);
    play_->setEnabled(false);
    stop_->setEnabled(false);
    paramLabel_->hide();
    paramEdit_->hide();
    paramUpDown_->hide();
    problem_->clear();
    queue_->setText(qs(tool_.sounds.queueText()));
    QDialog::showEvent(event);
}

void TForm_Sound::refreshList() {
    filling_ = true;
    // Items are created only when the count differs, so normally only once. The loop variable only
    // gives the count; texts and check marks are set on every call below.
    if (events_->count() != SoundEventCount) {
        events_->clear();
        for (const SoundEventInfo& e : soundEventTable()) {
            auto* item = new QListWidgetItem(events_);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            (void)e;
        }
    }
    for (int n = 0; n < SoundEventCount; ++n) {
        QListWidgetItem* item = events_->item(n);
        item->setText(captionOf(tool_, soundEventTable()[static_cast<std::size_t>(n)].textKey));
        // The check mark shows only whether the event has a file; it is not a separate setting.
        item->setCheckState(tool_.sounds.file(n).empty() ? Qt::Unchecked : Qt::Checked);
    }
    // This runs while `filling_` is set, so `currentRowChanged` neither changes `selected_` nor
    // runs `showSelected` again.
    events_->setCurrentRow(selected_);
    filling_ = false;
}

void TForm_Sound::refreshFiles() {
    filling_ = true;
    // `clear` also empties the edit text, so the shown text is kept and put back after the list is
    // refilled.
    const QString shown = files_->currentText();
    files_->clear();
    for (const auto& choice : tool_.sounds.fileChoices()) {
        files_->addItem(qs(choice));
    }
    files_->setEditText(shown);
    filling_ = false;
}

void TForm_Sound::selectEvent(int event) {
    events_->setCurrentRow(event);
}

void TForm_Sound::showSelected() {
    problem_->clear();
    const bool any = selected_ >= 0 && selected_ < SoundEventCount;
    browse_->setEnabled(any);
    const std::string& file = any ? tool_.sounds.file(selected_) : std::string();
    filling_ = true;
    refreshFiles();
    // An event without a file shows the list's first entry.
    files_->setEditText(file.empty() ? files_->itemText(0) : qs(file));
    filling_ = false;
    play_->setEnabled(!file.empty());
    stop_->setEnabled(!file.empty());
    showParam();
}

void TForm_Sound::showParam() {
    // `soundParamRange` gives no range for an event without a threshold. The limits passed to it
    // are the configuration's `GP_Pressure`, `PG_Pressure` and `GP_TempVap`.
    const auto range =
        selected_ >= 0 ? soundParamRange(selected_, SoundLimits{tool_.configuration.GP_Pressure,
                                                                tool_.configuration.PG_Pressure,
                                                                tool_.configuration.GP_TempVap})
                       : std::nullopt;
    paramLabel_->setVisible(range.has_value());
    paramEdit_->setVisible(range.has_value());
    paramUpDown_->setVisible(range.has_value());
    if (!range) {
        return;
    }
    paramLabel_->setText(captionOf(tool_, soundParamLabelKey(selected_).c_str()) +
                         QStringLiteral(" (") +
                         captionOf(tool_, soundParamUnitKey(selected_).c_str()) +
                         QStringLiteral(")"));
    filling_ = true;
    // `setRange` and `setValue` can emit `valueChanged`. `filling_` keeps that signal from storing
    // the value back.
    paramUpDown_->setRange(range->min, range->max);
    paramUpDown_->setSingleStep(range->step);
    paramUpDown_->setValue(tool_.sounds.param(selected_));
    filling_ = false;
    paramEdit_->setText(qs(soundParamText(selected_, tool_.sounds.param(selected_))));
}

void TForm_Sound::fileChosen(const QString& text) {
    if (selected_ < 0) {
        return;
    }
    // A refused name leaves a message naming the sounds folder. The buttons and the check mark
    // below are read back from the settings either way.
    const bool taken = tool_.sounds.chooseFile(selected_, text.toStdString());
    if (!taken) {
        problem_->setText(captionOf(tool_, "Label_Sound_File_Missing") + QLatin1Char(' ') +
                          QString::fromStdString(tool_.sounds.soundFolder().string()));
    } else {
        problem_->clear();
    }
    const bool has = !tool_.sounds.file(selected_).empty();
    play_->setEnabled(has);
    stop_->setEnabled(has);
    filling_ = true;
    events_->item(selected_)->setCheckState(has ? Qt::Checked : Qt::Unchecked);
    if (!has) {
        // Once the event has no file, the box falls back to its first entry, as `showSelected`
        // shows it.
        files_->setEditText(files_->itemText(0));
    }
    filling_ = false;
}

void TForm_Sound::itemChanged(QListWidgetItem* item) {
    if (filling_) {
        return;
    }
    const int event = events_->row(item);
    // Setting the check state here emits `itemChanged` again. `filling_` ends that second call at
    // once.
    filling_ = true;
    if (item->checkState() == Qt::Checked) {
        // A sound comes only from the file list or Browse.
        item->setCheckState(tool_.sounds.file(event).empty() ? Qt::Unchecked : Qt::Checked);
    } else {
        // Unchecking removes the event's file from the settings.
        tool_.sounds.setFile(event, {});
        if (event == selected_) {
            files_->setEditText(files_->itemText(0));
            play_->setEnabled(false);
            stop_->setEnabled(false);
        }
    }
    filling_ = false;
}

}  // namespace kx
