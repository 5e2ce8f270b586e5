#pragma once

#include <memory>

#include "appearance/sound_events.h"

class QSoundEffect;

namespace kx {

// Sound events through the system's audio output. Without an audio device (a headless machine, a
// test run) nothing is played and nothing is reported.
class QtSoundOut : public SoundOut {
public:
    QtSoundOut();
    ~QtSoundOut() override;
    QtSoundOut(const QtSoundOut&) = delete;
    QtSoundOut& operator=(const QtSoundOut&) = delete;

    void play(const std::filesystem::path& file) override;
    void stop() override;
    void attention() override;

private:
    std::unique_ptr<QSoundEffect> effect_;
};

}  // namespace kx
