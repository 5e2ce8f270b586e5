// The main window's part of the colour scheme and the sounds: their windows, their Tools entries
// and the re-colouring after every change of the scheme.
#include <QAction>
#include <QMenu>

#include "gui/captions.h"
#include "gui/config_page.h"
#include "gui/scheme_colours.h"
#include "gui/t_form_color.h"
#include "gui/t_form_kalmir.h"
#include "gui/t_form_set.h"
#include "gui/t_form_sound.h"

namespace kx {

void TForm_Kalmir::buildAppearanceWindows(QMenu* tools) {
    colourWindow_ = new TForm_Color(tool_, this);
    soundWindow_ = new TForm_Sound(tool_, this);
    QAction* colour = tools->addAction(menuCaptionOf(tool_, "Color"));
    colour->setObjectName(QStringLiteral("Color"));
    connect(colour, &QAction::triggered, colourWindow_, &TForm_Color::present);
    QAction* sound = tools->addAction(menuCaptionOf(tool_, "Button_INI_Sound"));
    sound->setObjectName(QStringLiteral("Button_INI_Sound"));
    connect(sound, &QAction::triggered, soundWindow_, &TForm_Sound::present);

    links_ += settingsWindow_->openColourScheme.connect([this] { colourWindow_->present(); });
    links_ += settingsWindow_->colourSchemeChanged.connect(
        [this] { tool_.colourScheme.changed.notify(); });
    // The gas type chosen on the configuration page sets the differential-pressure alarms.
    links_ += configPage_->gasThresholdsChanged.connect(
        [this](int low, int high) { tool_.sounds.setGasThresholds(low, high); });
    links_ += colourWindow_->fontRequested.connect([this] { settingsWindow_->openFontDialog(); });
    links_ += tool_.colourScheme.changed.connect([this] {
        applyColourScheme(this);
        markDirty(LiveDirty | StatusDirty | ErrorsDirty);
    });
    applyColourScheme(this);
}

}  // namespace kx
