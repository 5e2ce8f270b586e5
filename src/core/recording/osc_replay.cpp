/*
 * Implements the two replay slots: loading a recording into the active slot, holding scroll
 * positions within range, routing visibility edits to the settings (slot 1) or to the held copy
 * (slot 2), and reading each loaded file from its scroll position. Each method that changes state
 * ends with `changed.notify()` so the page redraws, and `load` also emits `fileChosen`. `read`
 * trims both slots to the shorter result, and the `OscReplayData` helpers then index into that
 * result.
 */
#include "recording/osc_replay.h"

#include <algorithm>

#include "os/record_file.h"

namespace kx {

// Takes the smallest size among the non-empty slots and ignores empty ones: sizes 40 and 0 give
// 39, and two empty slots give -1.
int OscReplayData::lastIndex() const {
    std::size_t n = 0;
    bool any = false;
    for (const auto& s : samples) {
        if (!s.empty()) {
            n = any ? std::min(n, s.size()) : s.size();
            any = true;
        }
    }
    return any ? static_cast<int>(n) - 1 : -1;
}

std::optional<OscSample> OscReplayData::at(int slot, int k) const {
    // Slot 2 maps to index 1 and any other value to index 0, so `at` never throws here; a k past
    // the slot's samples, including a slot that read nothing, gives nothing.
    const auto& s = samples.at(slot == 2 ? 1 : 0);
    if (k < 0 || static_cast<std::size_t>(k) >= s.size()) {
        return std::nullopt;
    }
    return s[static_cast<std::size_t>(k)];
}

std::array<std::string, OscSignalCount> oscReadouts(const OscSample& sample,
                                                    const OscVisibility& visible) {
    std::array<std::string, OscSignalCount> texts;
    // Walks the table in page order but reads the value through `info.field`, because the file
    // order differs from the page order in the last two signals.
    for (const OscSignalInfo& info : oscSignals()) {
        const auto i = static_cast<std::size_t>(info.signal);
        if (visible[i]) {
            texts[i] = oscValueText(oscValue(sample, info.field), info.signal);
        }
    }
    return texts;
}

OscReplay::OscReplay(Settings_Class& settings)
    : settings_(settings), secondVisible_(oscVisibilityOf(settings)) {}

void OscReplay::clear() {
    for (OscSlot& s : slots_) {
        // Only the flags, scroll and range are reset; folder and name keep their old text.
        const OscSlot empty;
        s.loaded = empty.loaded;
        s.live = empty.live;
        s.scroll = 0;
        s.range = 0;
    }
    active_ = 0;
    changed.notify();
}

void OscReplay::startLive() {
    clear();
    active_ = 1;
    slots_[0].loaded = true;
    slots_[0].live = true;
    changed.notify();
}

std::optional<std::string> OscReplay::load(const std::filesystem::path& file) {
    // Reading zero bytes only probes the file for its size, and it runs before any slot is
    // touched, so a failing file returns with every slot unchanged.
    const os::PartRead probe = os::readFilePart(file, 0, 0);
    if (probe.error) {
        return probe.error.message();
    }
    // A slot the live view filled has no file: it counts as empty once a file is shown.
    for (OscSlot& s : slots_) {
        if (s.live) {
            s.loaded = false;
            s.live = false;
        }
    }
    if (active_ == 0) {
        active_ = 1;
    }
    OscSlot& s = slots_[index(active_)];
    s.loaded = true;
    s.folder = file.parent_path().string();
    s.name = file.filename().string();
    s.scroll = 0;
    // Whole samples only: a 3,210-byte file gives 200, and its 10-byte tail is never shown.
    s.range = oscSampleCount(probe.fileSize);
    if (!bothLoaded()) {
        editBoth = false;
    }
    fileChosen.notify(s.folder, s.name);
    changed.notify();
    return std::nullopt;
}

void OscReplay::select(int n) {
    active_ = n == 2 ? 2 : 1;
    changed.notify();
}

void OscReplay::scrollTo(int n, std::uint64_t position) {
    OscSlot& s = slots_[index(n)];
    s.scroll = std::min(position, s.range);
    changed.notify();
}

OscVisibility OscReplay::visibility(int n) const {
    return n == 2 ? secondVisible_ : oscVisibilityOf(settings_);
}

void OscReplay::setVisibility(const OscVisibility& visible) {
    const bool both = editBoth && bothLoaded();
    // With `editBoth` set and both slots loaded, both copies are written; otherwise active slot 2
    // writes only its own copy, and slot 1 or no active slot writes the settings.
    if (active_ == 2 || both) {
        secondVisible_ = visible;
    }
    if (active_ != 2 || both) {
        storeOscVisibility(settings_, visible);
    }
    changed.notify();
}

OscReplayData OscReplay::read(std::size_t points) const {
    OscReplayData data;
    // Starts at `points` as an upper bound; skipped slots never lower it. With 100 points asked,
    // slot 1 reading 100 and slot 2 reading 37 leave both at 37.
    std::size_t shortest = points;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const OscSlot& s = slots_[i];
        if (!s.loaded || s.live) {
            continue;
        }
        const os::PartRead part =
            os::readFilePart(s.file(), s.scroll * OscSampleBytes, points * OscSampleBytes);
        // A failed read still decodes whatever bytes came back; a slot that got none forces the
        // other slot to be trimmed to empty as well.
        if (part.error) {
            data.errors[i] = part.error.message();
        }
        data.samples[i] = decodeOscSamples(part.bytes);
        shortest = std::min(shortest, data.samples[i].size());
    }
    // In step: as far as the shorter file reaches.
    for (auto& s : data.samples) {
        if (s.size() > shortest) {
            s.resize(shortest);
        }
    }
    return data;
}

}  // namespace kx
