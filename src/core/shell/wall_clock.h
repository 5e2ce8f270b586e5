#pragma once

#include <string>

namespace kx {

struct DateTime {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Calendar date and time of the machine; a test sets its own.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual DateTime now() const = 0;
};

// "dd.mm.yyyy" and "hh:mm:ss": the fixed forms the tool writes into its logs.
std::string formatDate(const DateTime& t);
std::string formatTime(const DateTime& t);

}  // namespace kx
