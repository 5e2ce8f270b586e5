#pragma once

#include <QString>

#include "tool/tool.h"

namespace kx {

// The English caption of a control by its text key; a key without any text shows as itself, so
// a missing caption is easy to spot.
QString captionOf(const char* key);
// The caption in the user's language.
QString captionOf(Tool& tool, const char* key);
// A menu caption: English while the setting English_Menu is on.
QString menuCaptionOf(Tool& tool, const char* key);

}  // namespace kx
