#pragma once

#include <array>
#include <optional>
#include <string>

#include "shell/key_value_table.h"
#include "shell/settings.h"
#include "shell/signal.h"

namespace kx {

inline constexpr int ColourCount = 109;

// One named entry of the colour scheme: its settings key (also the text key of its name) and
// its two default colours, for the scheme on and off.
struct ColourEntry {
    const char* key;
    ColourCode on;
    ColourCode off;
};

// The 109 entries in index order; windows name an entry by its index.
const std::array<ColourEntry, ColourCount>& colourTable();

// Entries that stay coloured under the skin (fields and drawings) and entries that are text
// (they take the font colour when "text colour = font colour" is on).
bool backgroundLikeColour(int index);
bool textLikeColour(int index);

// The settings a colour depends on besides the table.
struct ColourSwitches {
    bool colorsOn = true;   // `Colors_ON`
    bool colorsOff = true;  // `Colors_OFF`: text colours replaced by the font colour
    bool skinOn = true;     // `Skin_On`
    ColourCode fontColour = ColourBlack;
    // The text colour the skin gives: the system's window-text colour.
    ColourCode skinTextColour = 0xFF000008;
};
ColourSwitches colourSwitches(const Settings_Class& settings);

// The user's colour table: both colours of every entry.
class ColourScheme {
public:
    ColourScheme() { reset(); }

    std::array<ColourCode, ColourCount> On{};
    std::array<ColourCode, ColourCount> Off{};

    // Both colours of every entry back to the defaults.
    void reset();

    // The colour an element of entry `index` takes now; none for an index outside the table.
    std::optional<ColourCode> colourOf(int index, const ColourSwitches& s) const;
    // The entry's colour as with the scheme on, whatever the settings (traces and their labels
    // match each other this way).
    std::optional<ColourCode> onColour(int index) const;
    // Captions outside the table: the font colour, or the skin's under the skin look.
    static ColourCode generalTextColour(const ColourSwitches& s);

    // Sets one colour of an entry (`on` or off); false for an index outside the table.
    bool set(int index, bool on, ColourCode colour);

    // Keys `<key>_ON` and `<key>_OFF` of every entry: a present, readable key replaces the
    // colour, anything else keeps it.
    void load(const KeyValueTable& table);
    // All 218 keys, in index order, without comments.
    void save(KeyValueTable& table) const;

    // Something of the table or its switches changed: what is coloured takes its colours again.
    Signal<> changed;
};

// What the colour-scheme window shows for its current entry (none chosen: entry 0).
struct ColourWindowView {
    int entry = 0;
    bool onEnabled = true;   // only while the scheme is on
    bool offEnabled = true;  // only without the skin
    ColourCode onSample = 0;
    ColourCode offSample = 0;  // black under the skin
};
ColourWindowView colourWindowView(const ColourScheme& scheme, const Settings_Class& settings,
                                  int current);

// The scheme's keys in the settings file.
SettingsSection colourSchemeSection(ColourScheme& scheme);

}  // namespace kx
