#include "gui/captions.h"

#include <cstring>

#include "shell/texts.h"

namespace kx {
namespace {

struct Caption {
    const char* key;
    const char* text;
};

// English placeholders; one place to swap for the text table later.
// Captions of controls whose keys the text table does not hold (page buttons and panels named
// by their window layout).
constexpr Caption kCaptions[] = {
    {"Panel_GEN_ACB", "Autocalibration"},
    {"Button_CLB", "Diagram"},
    {"Button_CFG", "Config"},
    {"Button_TAB", "MAP (rpm)"},
    {"Button_OSC", "Oscilloscope"},
    {"Button_ERR", "Errors"},
    {"Button_OBD", "OBD"},
    {"Button_ERR_Default", "Default range"},
    {"Button_TAB_Clear", "Clear"},
    {"Button_TAB_Tr_Hint", "Transmit the table to the controller"},
    {"Button_TAB_Rv_Hint", "Read the table from the controller"},
    {"Label_CFG_Grid_RPM_Cols", "Columns"},
    {"Label_CFG_Grid_RPM_Rows", "Rows"},
};

const char* layoutCaption(const char* key) {
    for (const auto& caption : kCaptions) {
        if (std::strcmp(caption.key, key) == 0) {
            return caption.text;
        }
    }
    return nullptr;
}

}  // namespace

QString captionOf(const char* key) {
    if (const auto text = builtinText(key)) {
        return QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
    }
    if (const char* text = layoutCaption(key)) {
        return QString::fromUtf8(text);
    }
    return QString::fromUtf8(key);
}

QString captionOf(Tool& tool, const char* key) {
    if (auto text = tool.textService.tryGetText(key)) {
        return QString::fromStdString(*text);
    }
    return captionOf(key);
}

QString menuCaptionOf(Tool& tool, const char* key) {
    if (builtinText(key)) {
        return QString::fromStdString(tool.textService.GetTextMenuOnDemand(key));
    }
    return captionOf(key);
}

}  // namespace kx
