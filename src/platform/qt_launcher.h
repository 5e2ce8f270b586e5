/*
 * Qt versions of the shell's Launcher and WallClock; neither keeps any state.
 */
#pragma once

#include "core/shell/launcher.h"
#include "core/shell/wall_clock.h"

namespace kx {

class QtLauncher : public Launcher {
public:
    bool startDetached(const std::filesystem::path& program,
                       const std::string& argumentText) override;
};

class SystemClock : public WallClock {
public:
    DateTime now() const override;
};

}  // namespace kx
