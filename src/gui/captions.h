#pragma once

#include <QString>

namespace kx {

// The caption of a control, by its text key. Until the language table arrives the keys map to
// plain English; a key without an entry shows as itself, so a missing caption is easy to spot.
QString captionOf(const char* key);

}  // namespace kx
