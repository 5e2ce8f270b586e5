/*
 * Turns scheme colour codes into Qt colours and applies them to named widgets. A SchemeInUse
 * object installs a scheme and its settings in two file-level pointers for as long as it lives,
 * and restores the previous pair when destroyed, so these objects nest. While none is installed,
 * default-constructed objects stand in. The colour lookups read through those pointers.
 * applyColourScheme finds widgets by object name in two tables, writes the entry's colour into
 * their palettes, and then asks every top-level window and all its descendants to repaint.
 */
#include "gui/scheme_colours.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace kx {
namespace {

// Null unless a SchemeInUse is alive.
const ColourScheme* gScheme = nullptr;
const Settings_Class* gSettings = nullptr;

const ColourScheme& scheme() {
    // Built on first use and kept for the rest of the run.
    static const ColourScheme defaults;
    return gScheme != nullptr ? *gScheme : defaults;
}

ColourSwitches switches() {
    static const Settings_Class defaults;
    return colourSwitches(gSettings != nullptr ? *gSettings : defaults);
}

// An absent code gives a default-constructed, invalid QColor.
QColor fromOptional(const std::optional<ColourCode>& code) {
    return code ? colourFromCode(*code) : QColor();
}

// The system colours of the files as the palette holds them.
QPalette::ColorRole systemRole(unsigned index) {
    // The low byte of a system colour code selects the palette role; any index not listed falls
    // back to Window.
    switch (index) {
        case 4: case 30: return QPalette::Window;             // menu, menu bar
        case 5: return QPalette::Base;                         // window
        case 7: case 8: case 9: return QPalette::WindowText;  // menu, window, caption text
        case 13: case 29: return QPalette::Highlight;
        case 14: return QPalette::HighlightedText;
        case 15: case 20: case 22: return QPalette::Button;    // faces and light edges
        case 16: case 21: return QPalette::Dark;               // shadows
        case 17: return QPalette::PlaceholderText;             // grey text
        case 18: return QPalette::ButtonText;
        case 23: return QPalette::ToolTipText;
        case 24: return QPalette::ToolTipBase;
        default: return QPalette::Window;
    }
}

// Elements of the main window by name and the entry of their text colour.
struct NamedElement {
    const char* name;
    int entry;
};
// Several names can share one entry, so a caption and its panel get the same colour;
// applySchemeTextColour stops at the first name that matches.
constexpr NamedElement TextColours[] = {
    {"Label_GEN_RPM", 0},           {"Panel_GEN_RPM", 0},
    {"Label_GEN_Power", 2},         {"Panel_GEN_Power", 2},
    {"Label_GEN_Liambda", 3},       {"Panel_GEN_Lambda", 3},
    {"Label_GEN_Pressure", 4},      {"Label_GEN_PressureVap", 5},
    {"Panel_GEN_PressVap", 5},      {"Label_GEN_PressureCollector", 6},
    {"Panel_GEN_PressColl", 6},     {"Label_GEN_PressureDifferent", 7},
    {"Panel_GEN_PressDiff", 7},     {"Label_GEN_Temp", 8},
    {"Label_GEN_TempVap", 9},       {"Panel_GEN_TempVap", 9},
    {"Label_GEN_TempGas", 10},      {"Panel_GEN_TempGas", 10},
    {"Label_GEN_TempInside", 11},   {"Panel_GEN_TempInside", 11},
    {"Label_GEN_PETROL", 20},       {"Panel_GEN_Petrol", 20},
    {"Label_GEN_GAS", 22},          {"Panel_GEN_Gas", 22},
    {"Button_Gas_Fors_All", 53},
};

// Progress bars and the entry of their fill.
constexpr NamedElement BarColours[] = {
    {"Gauge_ACB_Process", 100},
};

}  // namespace

// For example, 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
QColor colourFromBgr(unsigned value) {
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

QColor colourFromCode(ColourCode code) {
    // The top byte decides: 0xFF means a system colour from the application palette, any other
    // non-zero value means transparent, and only zero is read as a plain BGR value.
    if ((code & 0xFF000000u) == 0xFF000000u) {
        return QApplication::palette().color(systemRole(code & 0xFFu));
    }
    if ((code & 0xFF000000u) != 0) {
        return QColor(Qt::transparent);  // "none" and "default"
    }
    return colourFromBgr(code);
}

// The inverse of colourFromBgr: alpha is dropped and the top byte stays zero, so the result is
// always read back as a plain colour.
ColourCode codeFromColour(const QColor& colour) {
    return static_cast<ColourCode>(colour.red()) | (static_cast<ColourCode>(colour.green()) << 8) |
           (static_cast<ColourCode>(colour.blue()) << 16);
}

QColor schemeColour(int index) { return fromOptional(scheme().colourOf(index, switches())); }

QColor schemeOnColour(int index) { return fromOptional(scheme().onColour(index)); }

QColor generalTextColour() { return colourFromCode(ColourScheme::generalTextColour(switches())); }

// The pair in force is saved before the new one is installed, so an inner SchemeInUse hands back
// the outer one's scheme when it ends.
SchemeInUse::SchemeInUse(const ColourScheme& s, const Settings_Class& settings)
    : previousScheme_(gScheme), previousSettings_(gSettings) {
    gScheme = &s;
    gSettings = &settings;
}

// Restores the previous pair instead of clearing it; nesting works only if these objects are
// destroyed in reverse order of construction.
SchemeInUse::~SchemeInUse() {
    gScheme = previousScheme_;
    gSettings = previousSettings_;
}

namespace {

// WindowText, ButtonText and Text are all set, so labels, buttons and edit fields show the entry's
// colour.
void setTextColour(QWidget* w, int entry) {
    QPalette palette = w->palette();
    const QColor colour = schemeColour(entry);
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::Text, colour);
    w->setPalette(palette);
}

}  // namespace

void applySchemeTextColour(QWidget* widget) {
    if (widget == nullptr) {
        return;
    }
    // Matching is by exact object name; an unnamed widget matches nothing.
    const QString name = widget->objectName();
    for (const NamedElement& e : TextColours) {
        if (name == QLatin1String(e.name)) {
            setTextColour(widget, e.entry);
            return;
        }
    }
}

// A null window skips the recolouring, but all windows are still repainted.
void applyColourScheme(QWidget* window) {
    if (window != nullptr) {
        for (const NamedElement& e : TextColours) {
            for (QWidget* w : window->findChildren<QWidget*>(QString::fromUtf8(e.name))) {
                setTextColour(w, e.entry);
            }
        }
        // A progress bar's fill is drawn in the Highlight role, so the entry's colour goes there.
        for (const NamedElement& e : BarColours) {
            for (QWidget* w : window->findChildren<QWidget*>(QString::fromUtf8(e.name))) {
                QPalette palette = w->palette();
                palette.setColor(QPalette::Highlight, schemeColour(e.entry));
                w->setPalette(palette);
            }
        }
    }
    // update() only schedules a repaint; each descendant is asked as well, so widgets that paint
    // from the scheme themselves redraw too.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        top->update();
        for (QWidget* child : top->findChildren<QWidget*>()) {
            child->update();
        }
    }
}

}  // namespace kx
