#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "recording/osc_sample.h"
#include "shell/settings.h"
#include "shell/signal.h"

namespace kx {

// One of the two replay slots.
struct OscSlot {
    bool loaded = false;
    // Filled by the live view rather than from a file.
    bool live = false;
    std::string folder;
    std::string name;
    // Index of the first sample shown, 0..range.
    std::uint64_t scroll = 0;
    // Whole samples in the file.
    std::uint64_t range = 0;

    std::filesystem::path file() const { return std::filesystem::path(folder) / name; }
};

// What a replay read gives: for each slot the samples from its scroll position, read in step (a
// slot that is not loaded reads nothing; with both loaded, both have the length of the shorter).
struct OscReplayData {
    std::array<std::vector<OscSample>, 2> samples;
    // The read error of a slot's file ("" when it read).
    std::array<std::string, 2> errors;
    // Index of the last point, -1 when nothing was read.
    int lastIndex() const;
    // The sample at point k of a slot, when the slot has one.
    std::optional<OscSample> at(int slot, int k) const;
};

// The readouts of one sample in the page's order: its values in their shown units, empty for a
// signal that is hidden.
std::array<std::string, OscSignalCount> oscReadouts(const OscSample& sample,
                                                    const OscVisibility& visible);

// The two replay slots: which are loaded and from where, their scroll positions and visibility,
// and the reading of their files. Slot 1's visibility lives in the settings, slot 2's here (a
// copy of the settings' at start).
class OscReplay {
public:
    explicit OscReplay(Settings_Class& settings);

    // 0 (none), 1 or 2.
    int activeSlot() const { return active_; }
    const OscSlot& slot(int n) const { return slots_.at(index(n)); }
    bool bothLoaded() const { return slots_[0].loaded && slots_[1].loaded; }
    // `CheckBox_OSC_File_Both`: visibility edits apply to both slots (only while both are
    // loaded).
    bool editBoth = false;

    // Both slots emptied, none active.
    void clear();
    // The live view takes slot 1 (Start pressed).
    void startLive();
    // Loads a recording into the active slot (slot 1 when none is active). A file that cannot be
    // read leaves every slot as it was and gives the system's error text.
    std::optional<std::string> load(const std::filesystem::path& file);
    // Makes a slot active (a click on its name or its scroll bar).
    void select(int n);
    // Scroll position of a slot, held within 0..range.
    void scrollTo(int n, std::uint64_t position);

    OscVisibility visibility(int n) const;
    // An edit of the eight check boxes: the active slot's flags, and the other's with `editBoth`.
    void setVisibility(const OscVisibility& visible);

    // Reads at most `points` samples of each loaded slot from its scroll position.
    OscReplayData read(std::size_t points) const;

    // A file was loaded: its folder and name become the last chosen.
    Signal<const std::string&, const std::string&> fileChosen;
    // Slots, active slot or visibility changed: the page redraws.
    Signal<> changed;

private:
    static std::size_t index(int n) { return n == 2 ? 1 : 0; }

    Settings_Class& settings_;
    std::array<OscSlot, 2> slots_;
    OscVisibility secondVisible_{};
    int active_ = 1;
};

}  // namespace kx
