#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/key_value_table.h"

namespace kx {

// The dashboard's design: what is placed where, in design units of a 772 x 450 frame. The model
// never holds screen pixels: windows scale it for drawing and hand moves back in design units,
// so a save never depends on the size (or the absence) of a panel.
inline constexpr int DesignFrameWidth = 772;
inline constexpr int DesignFrameHeight = 450;
inline constexpr int MaxObjectsPerKind = 100;
inline constexpr ColourCode DesignPanelDefault = 0x00F0F0F0;

struct DesignRect {
    int top = 0;
    int left = 0;
    int width = 50;
    int height = 18;
    bool operator==(const DesignRect&) const = default;
};

// The eight fixed instruments, by their index 1..8 in the file.
enum class Instrument : std::uint8_t {
    GasInjectors = 1,
    PetrolInjectors,
    LambdaScope,
    RemoteControl,
    ButtonsPanel,
    JetsIndicator,
    Din1,
    Tachometer,
};
inline constexpr int InstrumentCount = 8;

// The four kinds of free objects, in the order they are read and written.
enum class FreeKind : std::uint8_t { Text, Data, Picture, Draw };
inline constexpr int FreeKindCount = 4;
const char* freeKindPrefix(FreeKind kind);  // "Caption_", "Data_", "Image_", "Draw_"

// Editor kinds 1..12 as the object list offers them: 1-4 the free kinds, 5-12 the instruments
// (5 lambda scope, 6 gas injectors, 7 petrol injectors, 8 remote control, ... 12 tachometer).
struct EditorKind {
    bool free = false;
    FreeKind freeKind = FreeKind::Text;
    Instrument instrument = Instrument::GasInjectors;
};
std::optional<EditorKind> editorKind(int number);
int editorKindNumber(const EditorKind& kind);
// The text key of an editor kind ("F1_OBJ_Data_Box", ...); empty outside 1..12.
const char* editorKindTextKey(int number);

// Unit suffix of a label.
enum class Dimension : std::uint8_t { None, Rpm, Ms, Volt, Bar, Celsius };
inline constexpr int DimensionCount = 6;
// Data types of data boxes (1..28; 26..28 are never offered for data boxes).
inline constexpr int DataTypeCount = 28;
inline constexpr int DataTypesOffered = 25;
const char* dataTypeTextKey(int type);  // "F1_DSG_RPM", ...; empty outside 1..28
// Shapes of draw boxes (1 filled box, 2 circle, 3 rectangle frame, 4..7 arrows up/down/left/right).
inline constexpr int ShapeCount = 7;
const char* shapeTextKey(int shape);  // "F1_Line", ...; empty outside 1..7
// Visibility conditions 0..16: 0 none, 1..14 flags of the configuration, 15 port open,
// 16 controller connected.
inline constexpr int ConditionCount = 17;
const char* conditionTextKey(int condition);  // "F1_DSG_Function_Off", "F1_Logic_...", ...
// The configuration key of the flag (1..14), empty otherwise.
const char* conditionFlagKey(int condition);

// One free object. Enumerated fields keep what the file said, even a value outside their table,
// so a later save does not alter it; the accessors below read such a value as "none".
struct FreeObject {
    std::string caption;
    std::string image;
    DesignRect rect;
    ColourCode fontColour = ColourBlack;
    ColourCode groundColour = ColourBtnFace;
    int dimension = 0;
    int frame = 2;
    bool transparent = true;
    int condition = 0;
    bool shownWhen = false;
    int dataGen = 0;
    bool bringToFront = false;

    bool operator==(const FreeObject&) const = default;
};
Dimension dimensionOf(const FreeObject& o);
int conditionOf(const FreeObject& o);              // 0 when out of range
int dataTypeOf(const FreeObject& o);               // 1..25, 0 otherwise
int shapeOf(const FreeObject& o);                  // 1..7, 0 otherwise

struct Design {
    ColourCode panelColour = DesignPanelDefault;
    int gridStep = 0;
    bool gridOn = false;
    // Index 0 is instrument 1; an absent instrument has no rectangle.
    std::array<std::optional<DesignRect>, InstrumentCount> instruments{};
    std::array<std::vector<FreeObject>, FreeKindCount> objects{};

    std::vector<FreeObject>& list(FreeKind k) { return objects[static_cast<std::size_t>(k)]; }
    const std::vector<FreeObject>& list(FreeKind k) const {
        return objects[static_cast<std::size_t>(k)];
    }
    std::optional<DesignRect>& instrument(Instrument i) {
        return instruments[static_cast<std::size_t>(i) - 1];
    }
    const std::optional<DesignRect>& instrument(Instrument i) const {
        return instruments[static_cast<std::size_t>(i) - 1];
    }
    // The grid counts only with a step of at least 1; a step of 0 (or less) is no grid.
    int effectiveGrid() const { return gridOn && gridStep >= 1 ? gridStep : 0; }

    bool operator==(const Design&) const = default;
};

// --- the design file ----------------------------------------------------------------------

// "F1_Design_" + model code [+ "_Map10"] + ".ini" in `StartupFolder/Design`. Empty when there is
// no model code.
std::filesystem::path designFileName(const std::filesystem::path& startupFolder,
                                     const std::string& modelCode, int pressure1Bar);
// The short model code of a controller name from the settings (`F1_Design_ECU`), for the time
// before a controller is identified; empty when the name is no model's.
std::string modelCodeOfName(const std::string& controllerName);

// What reading a design noticed: each problem of the file as a sentence. The design is usable
// in any case.
struct DesignReadReport {
    std::vector<std::string> problems;
};

// The design held by a table (missing keys keep their defaults). Counts above 100 are cut to
// 100, picture names that are no plain file name are dropped (the object shows the panel
// colour), draw boxes have no picture.
Design readDesign(const KeyValueTable& table, DesignReadReport* report = nullptr);
// Writes the design into a table loaded from the old file: existing keys keep their lines, new
// ones are appended; keys of absent instruments and of objects beyond each kind's count (up to
// 100) are deleted, nothing else is.
void writeDesign(KeyValueTable& table, const Design& design);
// The built-in design, as a fresh table in file order.
Design defaultDesign();
KeyValueTable designTable(const Design& design);

// A picture's file in the designs folder: only a plain file name counts (no folder part, no
// drive, no "." or ".."); anything else is none.
std::optional<std::filesystem::path> pictureFile(const std::filesystem::path& picturesFolder,
                                                 std::string_view name);
bool isPlainFileName(std::string_view name);

}  // namespace kx
