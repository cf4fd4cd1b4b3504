#pragma once
// A timer of the main run loop.
#include <chrono>
#include <functional>
#include <memory>

namespace vdz::ui {

class RunLoop;

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Clock = std::chrono::steady_clock;
    Timer(Clock::time_point fireDate, Clock::duration interval, bool repeats, std::function<void(Timer &)> fire);
    // Stops the timer; it never fires again.
    void invalidate() { valid_ = false; }
    bool isValid() const { return valid_; }
    Clock::time_point fireDate() const { return fireDate_; }

private:
    friend class RunLoop;
    Clock::time_point fireDate_;
    Clock::duration interval_;
    bool repeats_;
    bool valid_ = true;
    std::function<void(Timer &)> fire_;
};

}  // namespace vdz::ui
