/*
 * Maps a dashboard design to and from a key-value table, and supplies the built-in design.
 * readDesign builds an upper-cased index of the table once. It then reads the panel settings, the
 * instrument rectangles and up to MaxObjectsPerKind objects of each free kind, reporting values it
 * cannot use without dropping the objects. writeDesign writes the same keys back and deletes those
 * of absent instruments and surplus objects. The lookup tables translate the numbers stored in a
 * design (editor kinds, data types, shapes, conditions) into text keys and configuration flags, so
 * their index must match those numbers. defaultDesign assembles a fixed layout from small object
 * builders.
 */
#include "dashboard/design.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "link/connection.h"

namespace kx {

namespace {

// Indexed by the FreeKind value, so the order must follow that enumeration; these prefixes start
// every object key and count key.
constexpr std::array<const char*, FreeKindCount> Prefixes{"Caption_", "Data_", "Image_", "Draw_"};

// Entry 0 is empty so that a data type number indexes its own text key directly.
constexpr std::array<const char*, DataTypeCount + 1> DataTypeKeys{
    "",
    "F1_DSG_RPM",          "F1_DSG_Gas",           "F1_DSG_Petrol",      "F1_DSG_Battery",
    "F1_DSG_Lambda",       "F1_DSG_Level",         "F1_DSG_TempVap",     "F1_DSG_TempGas",
    "F1_DSG_TempInside",   "F1_DSG_PressVap",      "F1_DSG_PressColl",   "F1_DSG_PressDiff",
    "F1_DSG_ComPort",      "F1_DSG_Device",        "F1_DSG_Num_Version", "F1_DSG_Data_Version",
    "F1_DSG_WorkGas",      "F1_DSG_WorkPetrol",    "F1_DSG_Injectors",   "F1_DSG_LevelSensor",
    "F1_DSG_GasType",      "F1_DSG_LambdaType",    "F1_DSG_RpmDivider",  "F1_DSG_Sensor_Condition",
    "F1_DSG_MapType",      "F1_DSG_Tachometer",    "F1_DSG_Multivalve",  "F1_DSG_MAP",
};

// Shape numbers also start at 1; 0 has no shape.
constexpr std::array<const char*, ShapeCount + 1> ShapeKeys{
    "", "F1_Line", "F1_Circle", "F1_Rectangle", "F1_Arrow_Up", "F1_Arrow_Down", "F1_Arrow_Left",
    "F1_Arrow_Right"};

struct Condition {
    const char* textKey;
    const char* flagKey;
};
// Indexed by condition number. Conditions 0, 15 and 16 have no configuration flag: conditionFlag
// answers 15 and 16 from the connection state and treats 0 as not set.
constexpr std::array<Condition, ConditionCount> Conditions{{
    {"F1_DSG_Function_Off", ""},
    {"F1_Logic_RPM_Virtual", "RPM_Virtual"},
    {"F1_Logic_Liambda_Sensor", "Liambda_Sensor"},
    {"F1_Logic_Sensor_OFF", "Sensor_OFF"},
    {"F1_Logic_LPG_on", "LPG_on"},
    {"F1_Logic_Level_90", "Level_90"},
    {"F1_Logic_Level_Low", "Level_Low"},
    {"F1_Logic_GP_Buzzer", "GP_Buzzer"},
    {"F1_Logic_PG_GAS_Accident", "PG_GAS_Accident"},
    {"F1_Logic_LANOS_ON_Inject", "LANOS_ON_Inject"},
    {"F1_Logic_MAZDA_ON_Inject", "MAZDA_ON_Inject"},
    {"F1_Logic_PG_GAS_Hot_Engine", "PG_GAS_Hot_Engine"},
    {"F1_Logic_DIN1", "Level_DIN1"},
    {"F1_Logic_GP_Pressure_High_ON", "GP_Pressure_High_ON"},
    {"F1_Logic_Petrol_Filter_ON", "Petrol_Filter_ON"},
    {"F1_Logic_Port_Found", ""},
    {"F1_Logic_ECU_Connented", ""},
}};

// Editor kinds 5..12 name these instruments.
constexpr std::array<Instrument, InstrumentCount> KindInstruments{
    Instrument::LambdaScope,  Instrument::GasInjectors,  Instrument::PetrolInjectors,
    Instrument::RemoteControl, Instrument::ButtonsPanel, Instrument::JetsIndicator,
    Instrument::Din1,         Instrument::Tachometer};

// Indexed by editor kind number minus one: the four free kinds, then the eight instruments in
// KindInstruments order.
constexpr std::array<const char*, 12> KindTextKeys{
    "F1_OBJ_Cation_Box",      "F1_OBJ_Data_Box",           "F1_OBJ_Picture_Box",
    "F1_OBJ_Draw_Box",        "F1_OBJ_Lambda_OSC",         "F1_OBJ_All_Gas_Injectors",
    "F1_OBJ_All_Petrol_Injectors", "F1_OBJ_Remote_Control", "F1_OBJ_Buttons_panel",
    "F1_OBJ_Jets_indicator",  "F1_OBJ_DIN1",               "F1_OBJ_Tachometer"};

// Each byte goes through unsigned char because toupper on a negative char value is undefined.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// The table's keys by upper-case name (first entry wins), so a design of 4 x 100 objects reads
// in one pass rather than a search per key.
class KeyIndex {
  public:
    // emplace does not replace, so among keys differing only in case the first entry wins. The
    // index keeps pointers into the table, so the table must outlive it and stay unchanged while
    // it is used.
    explicit KeyIndex(const KeyValueTable& table) {
        for (const auto& e : table.entries()) {
            values_.emplace(upper(e.key), &e.value);
        }
    }
    // Lookups upper-case the key too, so "design_panel_color" and "Design_Panel_Color" find the
    // same entry.
    const std::string* find(const std::string& key) const {
        const auto it = values_.find(upper(key));
        return it == values_.end() ? nullptr : it->second;
    }
    // Each setter leaves v untouched when the key is absent or its text does not parse, so the
    // caller's default stands.
    void text(const std::string& key, std::string& v) const {
        if (const auto* s = find(key)) {
            v = *s;
        }
    }
    // Only integer reports success, which lets readDesign skip an instrument whose Top is missing.
    bool integer(const std::string& key, int& v) const {
        if (const auto* s = find(key)) {
            if (const auto n = parseInteger(*s)) {
                v = *n;
                return true;
            }
        }
        return false;
    }
    void boolean(const std::string& key, bool& v) const {
        if (const auto* s = find(key)) {
            if (const auto b = parseBoolean(*s)) {
                v = *b;
            }
        }
    }
    void colour(const std::string& key, ColourCode& v) const {
        if (const auto* s = find(key)) {
            if (const auto c = parseColour(*s)) {
                v = *c;
            }
        }
    }

  private:
    std::unordered_map<std::string, const std::string*> values_;
};

// Only blanks are trimmed: "  a b " becomes "a b", and a string of blanks or an empty one gives an
// empty string.
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) {
        return {};
    }
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Instrument numbers are 1-based: instrument 3's top is "Standart_3_Top".
std::string instrumentKey(int i, const char* field) {
    return "Standart_" + std::to_string(i) + "_" + field;
}

// With the prefix "Data_", object 7 and suffix "_Top", this gives "Data_7_Top".
std::string objectKey(FreeKind k, int j, const char* suffix) {
    return std::string(freeKindPrefix(k)) + std::to_string(j) + suffix;
}

// Must name every suffix that writeObject writes, so that writeDesign can delete all the keys of
// objects that no longer exist.
constexpr std::array<const char*, 15> Suffixes{
    "_Caption",    "_Image",     "_Top",         "_Left",       "_Width",
    "_Height",     "_Color_Font", "_Color_Ground", "_Dimension", "_Frame",
    "_Transparent", "_Assign_CFG", "_Logic_CFG",   "_Data_GEN",  "_BringToFront"};

// Writes all fields whatever the kind, each with an empty comment.
void writeObject(KeyValueTable& t, FreeKind k, int j, const FreeObject& o) {
    const auto set = [&](const char* suffix, const std::string& value) {
        t.SetKey(objectKey(k, j, suffix), value, "");
    };
    set("_Caption", o.caption);
    set("_Image", o.image);
    set("_Top", std::to_string(o.rect.top));
    set("_Left", std::to_string(o.rect.left));
    set("_Width", std::to_string(o.rect.width));
    set("_Height", std::to_string(o.rect.height));
    set("_Color_Font", colourText(o.fontColour));
    set("_Color_Ground", colourText(o.groundColour));
    set("_Dimension", std::to_string(o.dimension));
    set("_Frame", std::to_string(o.frame));
    set("_Transparent", booleanText(o.transparent));
    set("_Assign_CFG", std::to_string(o.condition));
    set("_Logic_CFG", booleanText(o.shownWhen));
    set("_Data_GEN", std::to_string(o.dataGen));
    set("_BringToFront", booleanText(o.bringToFront));
}

}  // namespace

const char* freeKindPrefix(FreeKind kind) { return Prefixes[static_cast<std::size_t>(kind)]; }

// Numbers 1..4 are the free kinds in FreeKind order and 5..12 are instruments (6 is GasInjectors);
// any other number has no kind.
std::optional<EditorKind> editorKind(int number) {
    if (number >= 1 && number <= 4) {
        return EditorKind{true, static_cast<FreeKind>(number - 1), Instrument::GasInjectors};
    }
    if (number >= 5 && number <= 12) {
        return EditorKind{false, FreeKind::Text, KindInstruments[static_cast<std::size_t>(number - 5)]};
    }
    return std::nullopt;
}

// Reverses editorKind: free kinds map back to 1..4, and an instrument's position in
// KindInstruments plus 5 gives its number, so Tachometer gives 12.
int editorKindNumber(const EditorKind& kind) {
    if (kind.free) {
        return static_cast<int>(kind.freeKind) + 1;
    }
    const auto it = std::find(KindInstruments.begin(), KindInstruments.end(), kind.instrument);
    return static_cast<int>(it - KindInstruments.begin()) + 5;
}

// Out-of-range numbers give an empty key, as do the lookups below.
const char* editorKindTextKey(int number) {
    return number >= 1 && number <= 12 ? KindTextKeys[static_cast<std::size_t>(number - 1)] : "";
}

const char* dataTypeTextKey(int type) {
    return type >= 1 && type <= DataTypeCount ? DataTypeKeys[static_cast<std::size_t>(type)] : "";
}
const char* shapeTextKey(int shape) {
    return shape >= 1 && shape <= ShapeCount ? ShapeKeys[static_cast<std::size_t>(shape)] : "";
}
const char* conditionTextKey(int condition) {
    return condition >= 0 && condition < ConditionCount
               ? Conditions[static_cast<std::size_t>(condition)].textKey
               : "";
}
const char* conditionFlagKey(int condition) {
    return condition >= 0 && condition < ConditionCount
               ? Conditions[static_cast<std::size_t>(condition)].flagKey
               : "";
}

// Out-of-range stored numbers fall back to their neutral value here, while readDesign keeps the
// number as read and only reports it.
Dimension dimensionOf(const FreeObject& o) {
    return o.dimension >= 0 && o.dimension < DimensionCount ? static_cast<Dimension>(o.dimension)
                                                            : Dimension::None;
}
int conditionOf(const FreeObject& o) {
    return o.condition >= 0 && o.condition < ConditionCount ? o.condition : 0;
}
// Data types and shapes share dataGen; which reading applies depends on the object's kind.
int dataTypeOf(const FreeObject& o) {
    return o.dataGen >= 1 && o.dataGen <= DataTypesOffered ? o.dataGen : 0;
}
int shapeOf(const FreeObject& o) { return o.dataGen >= 1 && o.dataGen <= ShapeCount ? o.dataGen : 0; }

std::filesystem::path designFileName(const std::filesystem::path& startupFolder,
                                     const std::string& modelCode, int pressure1Bar) {
    // An empty model code yields an empty path, meaning no design file.
    if (modelCode.empty()) {
        return {};
    }
    // A pressure setting of 1316 selects the variant file: model code "X1" gives
    // Design/F1_Design_X1_Map10.ini under the startup folder.
    const std::string variant = pressure1Bar == 1316 ? "_Map10" : "";
    return startupFolder / "Design" / ("F1_Design_" + modelCode + variant + ".ini");
}

std::string modelCodeOfName(const std::string& controllerName) {
    // findModel's row is 1-based; 0 or less means the name is unknown and gives an empty code.
    const int row = findModel(controllerName);
    return row > 0 ? modelTable()[static_cast<std::size_t>(row - 1)].shortCode : std::string();
}

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    // Path separators, colons, NUL bytes and any "..", even inside a name such as "a..b.jpg", are
    // refused.
    return name.find_first_of("/\\:") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

std::optional<std::filesystem::path> pictureFile(const std::filesystem::path& picturesFolder,
                                                 std::string_view name) {
    if (!isPlainFileName(name)) {
        return std::nullopt;
    }
    // Only names that pass isPlainFileName are joined to the folder; others give no path.
    return picturesFolder / std::filesystem::path(std::string(name));
}

Design readDesign(const KeyValueTable& table, DesignReadReport* report) {
    const KeyIndex keys(table);
    // Problems are collected only when a report is given; reading proceeds the same way either
    // way.
    const auto problem = [report](std::string text) {
        if (report != nullptr) {
            report->problems.push_back(std::move(text));
        }
    };
    Design d;
    keys.colour("Design_Panel_Color", d.panelColour);
    keys.integer("Design_Creator_Grid", d.gridStep);
    keys.boolean("Design_Creator_Grid_On", d.gridOn);
    // A grid step below 1 with the grid on is only reported; the value is kept.
    if (d.gridOn && d.gridStep < 1) {
        problem("grid step " + std::to_string(d.gridStep) + " is no grid: objects move freely");
    }
    for (int i = 1; i <= InstrumentCount; ++i) {
        DesignRect r;
        // An instrument is present only when its Top key holds an integer; a missing Left, Width
        // or Height keeps DesignRect's default.
        if (!keys.integer(instrumentKey(i, "Top"), r.top)) {
            continue;
        }
        keys.integer(instrumentKey(i, "Left"), r.left);
        keys.integer(instrumentKey(i, "Width"), r.width);
        keys.integer(instrumentKey(i, "Height"), r.height);
        d.instruments[static_cast<std::size_t>(i - 1)] = r;
    }
    for (int k = 0; k < FreeKindCount; ++k) {
        const auto kind = static_cast<FreeKind>(k);
        const std::string countKey = std::string(freeKindPrefix(kind)) + "Box_Number";
        int count = 0;
        keys.integer(countKey, count);
        // Counts are clamped into 0..MaxObjectsPerKind: a negative count reads no objects, and a
        // larger one reads only the first MaxObjectsPerKind.
        if (count > MaxObjectsPerKind || count < 0) {
            problem(countKey + " " + std::to_string(count) + " is outside 0 to 100: " +
                    (count < 0 ? "none" : "the first 100") + " are read");
            count = std::clamp(count, 0, MaxObjectsPerKind);
        }
        auto& list = d.list(kind);
        list.reserve(static_cast<std::size_t>(count));
        for (int j = 1; j <= count; ++j) {
            // Each field keeps FreeObject's default when its key is missing or its text does not
            // parse.
            FreeObject o;
            const auto key = [&](const char* suffix) { return objectKey(kind, j, suffix); };
            keys.text(key("_Caption"), o.caption);
            keys.text(key("_Image"), o.image);
            keys.integer(key("_Top"), o.rect.top);
            keys.integer(key("_Left"), o.rect.left);
            keys.integer(key("_Width"), o.rect.width);
            keys.integer(key("_Height"), o.rect.height);
            keys.colour(key("_Color_Font"), o.fontColour);
            keys.colour(key("_Color_Ground"), o.groundColour);
            keys.integer(key("_Dimension"), o.dimension);
            keys.integer(key("_Frame"), o.frame);
            keys.boolean(key("_Transparent"), o.transparent);
            keys.integer(key("_Assign_CFG"), o.condition);
            keys.boolean(key("_Logic_CFG"), o.shownWhen);
            keys.integer(key("_Data_GEN"), o.dataGen);
            keys.boolean(key("_BringToFront"), o.bringToFront);
            o.caption = trimmed(o.caption);
            o.image = trimmed(o.image);
            // Draw objects never carry a picture; other kinds drop, and report, an image that is
            // not a plain file name.
            if (kind == FreeKind::Draw) {
                o.image.clear();
            } else if (!o.image.empty() && !isPlainFileName(o.image)) {
                problem(key("_Image") + " \"" + o.image +
                        "\" is no file of the designs folder: it is not shown");
                o.image.clear();
            }
            // Unknown dimension, condition and data numbers are stored as read and only reported;
            // dimensionOf, conditionOf, dataTypeOf and shapeOf map them to their neutral value
            // when used.
            if (o.dimension != static_cast<int>(dimensionOf(o))) {
                problem(key("_Dimension") + " " + std::to_string(o.dimension) + " is unknown: no unit");
            }
            if (o.condition != conditionOf(o)) {
                problem(key("_Assign_CFG") + " " + std::to_string(o.condition) +
                        " is unknown: always shown");
            }
            // A Data object's dataGen is a data type and a Draw object's is a shape; Text and
            // Picture objects are not checked.
            if (kind == FreeKind::Data && o.dataGen != dataTypeOf(o)) {
                problem(key("_Data_GEN") + " " + std::to_string(o.dataGen) + " is unknown: no value");
            }
            if (kind == FreeKind::Draw && o.dataGen != shapeOf(o)) {
                problem(key("_Data_GEN") + " " + std::to_string(o.dataGen) + " is unknown: no shape");
            }
            list.push_back(std::move(o));
        }
    }
    return d;
}

void writeDesign(KeyValueTable& t, const Design& d) {
    t.SetKey("Design_Panel_Color", colourText(d.panelColour), "");
    t.SetKey("Design_Creator_Grid", std::to_string(d.gridStep), "");
    t.SetKey("Design_Creator_Grid_On", booleanText(d.gridOn), "");
    static constexpr std::array<const char*, 4> Fields{"Top", "Left", "Width", "Height"};
    for (int i = 1; i <= InstrumentCount; ++i) {
        const auto& r = d.instruments[static_cast<std::size_t>(i - 1)];
        // An instrument missing from the design has its four keys deleted, so it stays absent when
        // read back.
        if (r) {
            t.SetKey(instrumentKey(i, "Top"), std::to_string(r->top), "");
            t.SetKey(instrumentKey(i, "Left"), std::to_string(r->left), "");
            t.SetKey(instrumentKey(i, "Width"), std::to_string(r->width), "");
            t.SetKey(instrumentKey(i, "Height"), std::to_string(r->height), "");
        } else {
            for (const char* f : Fields) {
                t.DeleteKey(instrumentKey(i, f));
            }
        }
    }
    for (int k = 0; k < FreeKindCount; ++k) {
        const auto kind = static_cast<FreeKind>(k);
        const auto& list = d.list(kind);
        // At most MaxObjectsPerKind objects are written, matching the limit readDesign reads.
        const int count = static_cast<int>(std::min<std::size_t>(list.size(), MaxObjectsPerKind));
        const std::string countKey = std::string(freeKindPrefix(kind)) + "Box_Number";
        // An empty list deletes its count key, which readDesign then reads as 0.
        if (count > 0) {
            t.SetKey(countKey, std::to_string(count), "");
        } else {
            t.DeleteKey(countKey);
        }
        for (int j = 1; j <= count; ++j) {
            writeObject(t, kind, j, list[static_cast<std::size_t>(j - 1)]);
        }
        // Keys an older, larger design left behind.
        for (int j = count + 1; j <= MaxObjectsPerKind; ++j) {
            // A table that held 10 objects of a kind and now gets 4 loses every key of objects 5
            // to 10.
            for (const char* suffix : Suffixes) {
                t.DeleteKey(objectKey(kind, j, suffix));
            }
        }
    }
}

// Starts from an empty table, so it holds only the keys writeDesign sets.
KeyValueTable designTable(const Design& design) {
    KeyValueTable t;
    writeDesign(t, design);
    return t;
}

// --- the built-in design --------------------------------------------------------------------

namespace {

constexpr ColourCode Amber = 0x0000C3F8;
constexpr ColourCode Slate = 0x006E685E;
constexpr ColourCode Green = 0x008000;
constexpr ColourCode Olive = 0x008080;
constexpr ColourCode Silver = 0xC0C0C0;
constexpr ColourCode GasPipe = 0x00F0C575;
constexpr ColourCode Cable = 0x005B82BB;
constexpr ColourCode LightGrey = 0x00C1C1C1;
constexpr ColourCode Red = 0x0000FF;

// DesignRect is filled in top, left, width, height order, while the builders take left first.
FreeObject boxAt(int left, int top, int width, int height) {
    FreeObject o;
    o.rect = {top, left, width, height};
    return o;
}

FreeObject caption(const char* key, ColourCode font, int left, int top, int width, int height) {
    FreeObject o = boxAt(left, top, width, height);
    o.caption = key;
    o.fontColour = font;
    return o;
}

// A reading: amber figures on a dark card, over the background picture when there is one.
FreeObject reading(int type, int dimension, int left, int top, int width, int height,
                   bool half = false) {
    FreeObject o = boxAt(left, top, width, height);
    // half selects the smaller background picture, used here for the sensor and lambda readings.
    o.image = half ? "F1_Half_Data_Background.jpg" : "F1_Data_Background.jpg";
    o.fontColour = Amber;
    o.groundColour = Slate;
    o.transparent = false;
    o.dimension = dimension;
    o.dataGen = type;
    return o;
}

// A fact of the set-up: white on slate.
FreeObject fact(int type, int left, int top, int width, int height) {
    FreeObject o = boxAt(left, top, width, height);
    o.fontColour = ColourWhite;
    o.groundColour = Slate;
    o.transparent = false;
    o.dataGen = type;
    return o;
}

FreeObject picture(const char* name, int left, int top, int width, int height) {
    FreeObject o = boxAt(left, top, width, height);
    o.image = name;
    return o;
}

// A pipe is a line shape (shape 1) without a frame, in one colour for both font and ground.
FreeObject pipe(ColourCode colour, int left, int top, int width, int height) {
    FreeObject o = boxAt(left, top, width, height);
    o.fontColour = colour;
    o.groundColour = colour;
    o.dataGen = 1;
    o.frame = 0;
    return o;
}

// Makes the object conditional: it shows while the condition's flag equals value.
FreeObject when(FreeObject o, int condition, bool value) {
    o.condition = condition;
    o.shownWhen = value;
    return o;
}

// These numbers index the Conditions table: 1 RPM_Virtual, 2 Liambda_Sensor, 3 Sensor_OFF, 12
// Level_DIN1, and 16 the controller connection.
constexpr int LambdaOn = 2;
constexpr int SensorsOff = 3;
constexpr int Din1On = 12;
constexpr int VirtualRpm = 1;
constexpr int Connected = 16;

}  // namespace

Design defaultDesign() {
    Design d;
    d.panelColour = DesignPanelDefault;
    d.gridStep = 5;
    d.gridOn = true;
    // The rectangles are in top, left, width, height order and listed in Instrument order.
    const std::array<DesignRect, InstrumentCount> instruments{{{169, 411, 345, 91},
                                                               {169, 5, 363, 91},
                                                               {305, 85, 83, 34},
                                                               {38, 464, 54, 59},
                                                               {30, 615, 127, 45},
                                                               {68, 610, 155, 25},
                                                               {40, 531, 54, 58},
                                                               {10, 10, 103, 103}}};
    // The loop covers the whole array, so every instrument is present in the built-in design.
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        d.instruments[i] = instruments[i];
    }

    // The two injector rows are named; the firmware is named while a controller answers.
    d.list(FreeKind::Text) = {
        caption("F1_DSG_Gas", Green, 411, 150, 120, 18),
        caption("F1_DSG_Petrol", Olive, 5, 150, 120, 18),
        when(fact(0, 125, 132, 80, 18), Connected, true),
    };
    // The third text box takes fact's colours and card; its caption is set afterwards, so it shows
    // that text only while a controller is connected.
    d.list(FreeKind::Text)[2].caption = "F1_DSG_Num_Version";

    // Top: engine speed under the tachometer, the set-up facts beside it, the car's supply, level
    // and cabin temperature. Bottom: the gas line from the tank to the manifold with a reading at
    // each sensor, and the controller with its port.
    d.list(FreeKind::Data) = {
        reading(6, 3, 345, 44, 105, 26),
        reading(4, 3, 345, 12, 105, 26),
        reading(9, 5, 345, 76, 105, 26),
        when(reading(5, 3, 85, 390, 83, 22, true), LambdaOn, true),
        when(reading(8, 5, 300, 332, 90, 22, true), SensorsOff, false),
        when(reading(10, 4, 190, 390, 90, 22, true), SensorsOff, false),
        when(reading(11, 4, 410, 332, 90, 22, true), SensorsOff, false),
        when(reading(12, 4, 410, 390, 90, 22, true), SensorsOff, false),
        when(reading(7, 5, 190, 332, 90, 22, true), SensorsOff, false),
        fact(13, 560, 392, 110, 20),
        reading(1, 1, 10, 118, 103, 24),
        when(fact(15, 210, 132, 75, 18), Connected, true),
        fact(20, 125, 60, 160, 18),
        fact(22, 125, 84, 160, 18),
        fact(23, 125, 108, 160, 18),
        fact(19, 125, 12, 160, 18),
        fact(21, 125, 36, 160, 18),
    };

    // Pictures carry the same conditions as the readings beside them, and every name is a plain
    // file name, so readDesign keeps it on reload.
    d.list(FreeKind::Picture) = {
        picture("F1_KX-PM.jpg", 560, 290, 110, 100),
        picture("F1_Central_kable.jpg", 690, 300, 70, 50),
        picture("F1_Level_Sensor.jpg", 300, 44, 40, 26),
        picture("F1_Battery.jpg", 300, 12, 40, 26),
        picture("F1_Vaporizer.jpg", 190, 280, 90, 50),
        picture("F1_Krest.jpg", 520, 328, 30, 30),
        when(picture("F1_Map_Sensor.jpg", 410, 280, 90, 50), SensorsOff, false),
        picture("F1_TempInside.jpg", 300, 76, 40, 26),
        when(picture("F1_Lambda.jpg", 85, 345, 83, 42), LambdaOn, true),
        when(picture("F1_TempGas.jpg", 300, 280, 90, 50), SensorsOff, false),
        when(picture("F1_PressVap.jpg", 190, 358, 90, 30), SensorsOff, false),
        picture("F1_T_connector.jpg", 20, 300, 50, 50),
        when(picture("F1_PressDiff.jpg", 410, 358, 90, 30), SensorsOff, false),
        when(picture("F1_PressColl.jpg", 410, 332, 90, 22), SensorsOff, false),
        when(picture("F1_TempVap.jpg", 190, 332, 90, 22), SensorsOff, false),
        picture("F1_USB_Connector.jpg", 690, 392, 70, 20),
    };

    // Every drawing is a pipe; the lambda cable, the virtual rpm line and the DIN1 line show only
    // under their conditions.
    d.list(FreeKind::Draw) = {
        // The gas line: tank connector -> vaporizer -> gas temperature -> MAP sensor -> filter ->
        // controller, through the middle of the first row of readings.
        pipe(Amber, 70, 341, 120, 4),
        pipe(Amber, 280, 341, 20, 4),
        pipe(Amber, 390, 341, 20, 4),
        pipe(Amber, 500, 341, 60, 4),
        pipe(Amber, 45, 300, 4, 41),
        // Coolant through the vaporizer.
        pipe(GasPipe, 200, 300, 4, 32),
        pipe(GasPipe, 266, 300, 4, 32),
        pipe(GasPipe, 200, 300, 70, 4),
        // The manifold hose from the MAP sensor up to the gas rail.
        pipe(Silver, 480, 258, 4, 74),
        pipe(Silver, 476, 258, 12, 4),
        // Sensor cables to the controller.
        pipe(Cable, 120, 425, 440, 3),
        pipe(Cable, 235, 412, 3, 13),
        pipe(Cable, 345, 354, 3, 71),
        pipe(Cable, 455, 412, 3, 13),
        pipe(Cable, 500, 401, 60, 3),
        when(pipe(Cable, 125, 412, 3, 13), LambdaOn, true),
        pipe(Cable, 235, 354, 3, 36),
        pipe(Cable, 455, 354, 3, 36),
        // The controller's own cable and the computer's.
        pipe(ColourBlack, 670, 322, 20, 4),
        pipe(LightGrey, 670, 400, 20, 4),
        pipe(ColourBlack, 757, 330, 4, 62),
        // Supply to the controller.
        pipe(Red, 450, 24, 8, 3),
        pipe(Red, 455, 24, 3, 245),
        pipe(Red, 455, 266, 68, 3),
        pipe(Red, 520, 266, 3, 24),
        // The virtual engine-speed line and the DIN1 input.
        when(pipe(Silver, 113, 60, 12, 3), VirtualRpm, true),
        when(pipe(Cable, 557, 98, 3, 40), Din1On, true),
    };
    // Each object's place in its list becomes its 1-based number when the design is written.
    return d;
}

}  // namespace kx
