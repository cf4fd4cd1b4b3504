#pragma once
// The device's own clock. It runs at the real pace from the real time unless it is told to
// start at another time or to run faster, so that a test sees a day's sending in seconds.
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

namespace pelmora::device {

class DeviceClock {
public:
    // `start`: the device's time when it starts (seconds since the epoch), else the real time;
    // `rate`: device seconds per real second.
    explicit DeviceClock(std::optional<double> start = std::nullopt, double rate = 1);

    double now() const;
    // The real time point at which the device's clock shows `deviceTime`.
    std::chrono::steady_clock::time_point realTimeOf(double deviceTime) const;
    double rate() const { return rate_; }

    // "YYYY-MM-DDTHH:MM:SS" in the device's local time zone; nothing when it is not one.
    static std::optional<double> parseLocalTime(const std::string &text);
    // The first time at or after `from` whose local time of day is hh:mm, counting the minute
    // `from` is in: a fax for 21:05 given at 21:05:30 goes at once, not a day later.
    static double nextTimeOfDay(double from, int hh, int mm);
    // The device's time as "YYYY-MM-DDTHH:MM:SS" in its local time zone, or "HH:MM".
    static std::string localText(double t);
    static std::string clockText(double t);

private:
    std::chrono::steady_clock::time_point realStart_;
    double deviceStart_;
    double rate_;
};

}  // namespace pelmora::device
