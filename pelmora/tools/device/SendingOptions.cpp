/*
 * Turns the text of the line, clock and sending switches into a SendingOptions, each number
 * range-checked before it is stored. The caller's own switch loop offers an argument, and `value`
 * fetches the text after it only once the name has matched, so an argument not taken here consumes
 * nothing. A bad value still counts as taken: the complaint goes into `why`, and printing it or
 * exiting is left to the caller.
 */
#include "pelmora/tools/device/SendingOptions.h"

#include <cstdlib>

namespace pelmora::device {

const char *const kSendingUsage = R"(
Sending (with --outbox): each stored fax is sent at its time (at once, or at its delayed
HH:MM on the device's clock, the next time that comes) to each recipient in order over an
emulated line; each job's folder keeps every recipient's status (status.json) and the
deliveries (calls.log).
  --line FILE         how numbers answer: a JSON object from a number (or "*") to a list of
                      "answer", "busy", "no-answer" or "failure", one per call, the last
                      repeating (default: every call is answered)
  --retries N         calls after the first to a busy or unanswered number (default 3)
  --retry-interval S  seconds between them on the device's clock (default 60)
  --clock-start TIME  the device's clock starts at TIME, YYYY-MM-DDTHH:MM:SS in local time
  --clock-rate N      the device's clock runs N times as fast as the real one (default 1)
)";

namespace {

// Allowing only digits and dots keeps out what strtod would also read: signs, exponents, hex,
// "inf" and "nan". "1.2.3" passes that test, but strtod stops at the second dot, so *end is not
// zero and it is refused; so is ".".
std::optional<double> decimal(const std::string &text, double min, double max) {
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (*end || v < min || v > max) return std::nullopt;
    return v;
}

}  // namespace

bool takeSendingOption(const std::string &arg, const std::function<std::string()> &value, SendingOptions &o,
                       std::string &why) {
    if (arg == "--line") {
        o.lineFile = value();
    } else if (arg == "--retries") {
        auto v = decimal(value(), 0, 100);
        // "3.0" is taken as 3, while "2.5" differs from its whole part 2 and is refused.
        if (!v || *v != static_cast<int>(*v)) why = "--retries takes 0 to 100";
        else o.rules.retries = static_cast<int>(*v);
    } else if (arg == "--retry-interval") {
        auto v = decimal(value(), 0, 86400);
        if (!v) why = "--retry-interval takes 0 to 86400 seconds";
        else o.rules.retryInterval = *v;
    } else if (arg == "--clock-start") {
        std::string text = value();
        o.clockStart = DeviceClock::parseLocalTime(text);
        if (!o.clockStart) why = "--clock-start takes YYYY-MM-DDTHH:MM:SS";
    } else if (arg == "--clock-rate") {
        auto v = decimal(value(), 0.001, 1000000);
        if (!v) why = "--clock-rate takes 0.001 to 1000000";
        else o.clockRate = *v;
    } else {
        return false;
    }
    return true;
}

}  // namespace pelmora::device
