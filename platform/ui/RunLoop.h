#pragma once
// The main thread's run loop: work posted from any thread and timers, run on the main thread.
// The main thread is the thread that loads the toolkit library (the program's main thread).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"

namespace vdz::ui {

class RunLoop {
public:
    using Clock = Timer::Clock;
    static RunLoop &main();

    // Any thread: the work runs on the main thread, in the order posted.
    void post(std::function<void()> work);

    // Main thread. The timer fires once after `seconds`, or every `seconds` when it repeats,
    // while the loop runs.
    std::shared_ptr<Timer> scheduleTimer(double seconds, bool repeats, std::function<void(Timer &)> fire);

    // Runs what is due now: the work posted so far, then the timers whose time has come.
    // Answers whether anything ran.
    bool runDue();
    // Runs posted work and timers until the date (the front end is not asked for events).
    void runUntilDate(Date limit);
    void runForSeconds(double seconds);
    // Blocks until work is posted or the time comes (forever without one).
    void waitForWork(std::optional<Clock::time_point> until);
    // When the next valid timer fires.
    std::optional<Clock::time_point> nextTimerDate();
    bool hasPendingWork() const;
    // Work begun on another thread for the main thread, whose outcome will be posted (a search
    // on a server): a scripted user waits for it before the next step, as a user waits for
    // what they asked for to appear. Main thread; each begin is ended once, by the posted
    // work or where the work is dropped.
    void beginAwaitedWork() { ++awaited_; }
    void endAwaitedWork() {
        if (awaited_ > 0) --awaited_;
    }
    bool awaitsWork() const { return awaited_ > 0; }

    // A front end that waits elsewhere (a real toolkit's event loop) is woken when work is
    // posted from any thread.
    void setWakeUpHandler(std::function<void()> wakeUp);

    bool isMainThread() const { return std::this_thread::get_id() == mainThread_; }

private:
    RunLoop();
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> work_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::function<void()> wakeUp_;
    std::thread::id mainThread_;
    int awaited_ = 0;
};

}  // namespace vdz::ui
