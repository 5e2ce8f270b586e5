/*
 * Formats a DateTime as fixed-width date or time text; each field is first reduced modulo its
 * width, so the result fits the 16-byte buffer.
 */
#include "shell/wall_clock.h"

#include <cstdio>

namespace kx {

std::string formatDate(const DateTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", t.day % 100, t.month % 100, t.year % 10000);
    return text;
}

std::string formatTime(const DateTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour % 100, t.minute % 100,
                  t.second % 100);
    return text;
}

}  // namespace kx
