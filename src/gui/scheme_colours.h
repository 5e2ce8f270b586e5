#pragma once

#include <QColor>

#include "appearance/colour_scheme.h"
#include "shell/settings.h"

class QWidget;

namespace kx {

// The colour an element of a scheme entry takes now (the scheme in use, its switches); an
// invalid colour for an index outside the table.
QColor schemeColour(int index);
// The entry's colour as with the scheme on: traces and the labels that name them.
QColor schemeOnColour(int index);
// Captions that are not in the table: the font colour, or the skin's.
QColor generalTextColour();

// A scheme value is 0x00BBGGRR: red in the low byte.
QColor colourFromBgr(unsigned value);
// A colour of the files: plain colours as above, system colours through the application's
// palette (the button face is the palette's button colour); "none" is transparent.
QColor colourFromCode(ColourCode code);
ColourCode codeFromColour(const QColor& colour);

// The scheme the windows paint with while this lives (the main window holds one for its tool);
// without one the defaults with the default settings.
class SchemeInUse {
public:
    SchemeInUse(const ColourScheme& scheme, const Settings_Class& settings);
    ~SchemeInUse();
    SchemeInUse(const SchemeInUse&) = delete;
    SchemeInUse& operator=(const SchemeInUse&) = delete;

private:
    const ColourScheme* previousScheme_;
    const Settings_Class* previousSettings_;
};

// Re-colours the named elements of a window that take their colour from the scheme (readouts
// and their captions, the fuel captions, the "all gas" buttons) and repaints every window.
void applyColourScheme(QWidget* window);

// The scheme's text colour of one named element (a readout back from a range colour); a widget
// the scheme does not name is left as it is.
void applySchemeTextColour(QWidget* widget);

}  // namespace kx
