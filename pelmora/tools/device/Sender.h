#pragma once
// The device's sending: one line, so one call at a time, taken from the fax log in the order
// the jobs came, each at its time, with retries for a busy or unanswered number.
#include <thread>

#include "pelmora/tools/device/DeviceClock.h"
#include "pelmora/tools/device/FaxLog.h"
#include "pelmora/tools/device/Line.h"

namespace pelmora::device {

struct SendingRules {
    int retries = 3;             // calls after the first to a busy or unanswered number
    double retryInterval = 60;   // device seconds between them
    bool dieAfterDelivery = false;  // a fault for tests: end the process between journal and status
};

// How long the parts of a call take on the device's clock.
inline constexpr double kDialSeconds = 10, kPageSeconds = 20, kBusySeconds = 5, kRingSeconds = 60;

class Sender {
public:
    Sender(FaxLog &log, const Line &line, const DeviceClock &clock, SendingRules rules)
        : log_(log), line_(line), clock_(clock), rules_(rules) {}
    ~Sender() { stop(); }
    void start();
    void stop();

private:
    void run();
    void call(const FaxLog::Call &c);
    // Waits on the device's clock; false when the device stops meanwhile.
    bool pass(double deviceSeconds);

    FaxLog &log_;
    const Line &line_;
    const DeviceClock &clock_;
    SendingRules rules_;
    std::thread thread_;
};

}  // namespace pelmora::device
