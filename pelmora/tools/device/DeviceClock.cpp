/*
 * Maps the steady clock onto a time line of the device's own: device time is the start plus the
 * real seconds since construction times the rate, and realTimeOf turns that round for waits. The
 * static functions work apart from any clock object and go between epoch seconds and the local
 * calendar through mktime and localtime_r. Setting the system's clock later does not move a
 * running DeviceClock, because it counts on from the steady clock.
 */
#include "pelmora/tools/device/DeviceClock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pelmora::device {

DeviceClock::DeviceClock(std::optional<double> start, double rate)
    : realStart_(std::chrono::steady_clock::now()),
      deviceStart_(start ? *start
                         : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()),
      rate_(rate) {}

double DeviceClock::now() const {
    return deviceStart_ + std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart_).count() * rate_;
}

std::chrono::steady_clock::time_point DeviceClock::realTimeOf(double deviceTime) const {
    // The inverse of now(): at rate 60, a device time 3600 s past the start lies 60 real seconds
    // after it. The rate must not be zero.
    double realSeconds = (deviceTime - deviceStart_) / rate_;
    // A time far off (or long past) is held to a day either way, which no wait reaches.
    realSeconds = std::clamp(realSeconds, -86400.0, 86400.0 * 366);
    return realStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(realSeconds));
}

std::optional<double> DeviceClock::parseLocalTime(const std::string &text) {
    std::tm tm{};
    int y, mo, d, h, mi, s;
    char tail;
    // The last %c is there to catch trailing text: a plain time fills 6 fields, one with a "Z"
    // behind it fills 7 and is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return std::nullopt;
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return std::nullopt;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // -1 has mktime work out whether summer time holds on that date.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == -1) return std::nullopt;
    return static_cast<double>(t);
}

double DeviceClock::nextTimeOfDay(double from, int hh, int mm) {
    std::time_t base = static_cast<std::time_t>(std::floor(from));
    std::tm tm{};
    localtime_r(&base, &tm);
    if (tm.tm_hour == hh && tm.tm_min == mm) return from;
    // Day by day, through mktime, so that a change to or from summer time moves the hour
    // with the wall clock.
    for (int day = 0; day < 3; ++day) {
        // mktime carries a day past the month's end into the next month. For 21:05 asked at 22:00,
        // day 0 is already past and day 1 gives tomorrow.
        std::tm at = tm;
        at.tm_mday += day;
        at.tm_hour = hh;
        at.tm_min = mm;
        at.tm_sec = 0;
        at.tm_isdst = -1;
        std::time_t t = std::mktime(&at);
        if (t != -1 && static_cast<double>(t) > from) return static_cast<double>(t);
    }
    return from + 86400;
}

std::string DeviceClock::localText(double t) {
    std::time_t s = static_cast<std::time_t>(std::floor(t));
    std::tm tm{};
    localtime_r(&s, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    return text;
}

std::string DeviceClock::clockText(double t) {
    std::time_t s = static_cast<std::time_t>(std::floor(t));
    std::tm tm{};
    localtime_r(&s, &tm);
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &tm);
    return text;
}

}  // namespace pelmora::device
