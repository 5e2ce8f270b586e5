/*
 * Plays one sound file at a time through a QSoundEffect kept in effect_ so that it can be stopped
 * later, and beeps for attention.
 */
#include "platform/qt_sound_out.h"

#include <QApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace kx {

QtSoundOut::QtSoundOut() = default;
QtSoundOut::~QtSoundOut() = default;

void QtSoundOut::play(const std::filesystem::path& file) {
    if (QMediaDevices::audioOutputs().isEmpty()) {
        return;
    }
    // A new sound cuts off the one that plays.
    stop();
    // Replacing effect_ destroys the previous effect after it was stopped.
    effect_ = std::make_unique<QSoundEffect>();
    effect_->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    effect_->play();
}

void QtSoundOut::attention() { QApplication::beep(); }

void QtSoundOut::stop() {
    if (effect_) {
        effect_->stop();
    }
}

}  // namespace kx
