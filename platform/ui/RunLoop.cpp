/*
 * Queues work and timers under one mutex and runs them on the thread that calls runDue. A turn
 * takes the posted work first, then the timers that are due, and calls each with the mutex
 * released, so a callback may post or schedule more. runUntilDate repeats such turns and sleeps in
 * waitForWork between them until work is posted, the next timer is due or the limit is reached.
 */
#include "platform/ui/RunLoop.h"

#include <algorithm>

namespace vdz::ui {

RunLoop::RunLoop() : mainThread_(std::this_thread::get_id()) {}

RunLoop &RunLoop::main() {
    // Never destroyed: a thread may still post while the program ends.
    static RunLoop *loop = new RunLoop();
    return *loop;
}

namespace {
// The loop is made while the library loads, on the program's main thread, so that a thread
// that posts first does not become the main thread.
[[maybe_unused]] const bool madeAtLoad = (RunLoop::main(), true);
}  // namespace

void RunLoop::post(std::function<void()> work) {
    if (!work) return;
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
        // Copied under the lock but called after it, so a handler that posts or sets another
        // handler does not deadlock on the mutex.
        wake = wakeUp_;
    }
    posted_.notify_all();
    if (wake) wake();
}

std::shared_ptr<Timer> RunLoop::scheduleTimer(double seconds, bool repeats, std::function<void(Timer &)> fire) {
    if (seconds < 0) seconds = 0;
    auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // A repeating timer of no interval would keep the loop busy for ever.
    if (repeats && interval <= Clock::duration::zero()) interval = std::chrono::milliseconds(1);
    auto timer = std::make_shared<Timer>(Clock::now() + interval, interval, repeats, std::move(fire));
    std::lock_guard lock(mutex_);
    timers_.push_back(timer);
    return timer;
}

bool RunLoop::runDue() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // Work posted by the batch goes into work_ and waits for the next turn, so work that posts
        // itself again cannot keep this call from returning.
        batch.swap(work_);
    }
    bool ran = !batch.empty();
    while (!batch.empty()) {
        auto work = std::move(batch.front());
        batch.pop_front();
        try {
            work();
        } catch (...) {
            // What was not run yet stays for the next turn, ahead of newer work.
            std::lock_guard lock(mutex_);
            // Taken from the back to keep the order: with B and C left and D newly posted, C and
            // then B go to the front, giving B, C, D. The work that threw is not put back.
            while (!batch.empty()) {
                work_.push_front(std::move(batch.back()));
                batch.pop_back();
            }
            throw;
        }
    }
    auto now = Clock::now();
    std::vector<std::shared_ptr<Timer>> due;
    {
        std::lock_guard lock(mutex_);
        for (const auto &t : timers_)
            if (t->valid_ && t->fireDate_ <= now) due.push_back(t);
    }
    std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a->fireDate_ < b->fireDate_; });
    for (const auto &t : due) {
        // An earlier callback of this turn may have invalidated it.
        if (!t->valid_) continue;
        if (t->repeats_) {
            // Missed firings are dropped: with a 10 s interval and a date of 100, a turn at 103
            // sets 110, but one at 125 sets 135. The date moves before the callback, so a nested
            // turn does not fire the same one again.
            t->fireDate_ += t->interval_;
            if (t->fireDate_ <= now) t->fireDate_ = now + t->interval_;
        } else {
            t->valid_ = false;
        }
        ran = true;
        t->fire_(*t);
    }
    {
        std::lock_guard lock(mutex_);
        timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [](const auto &t) { return !t->valid_; }),
                      timers_.end());
    }
    return ran;
}

std::optional<RunLoop::Clock::time_point> RunLoop::nextTimerDate() {
    std::lock_guard lock(mutex_);
    std::optional<Clock::time_point> next;
    for (const auto &t : timers_)
        if (t->valid_ && (!next || t->fireDate_ < *next)) next = t->fireDate_;
    return next;
}

bool RunLoop::hasPendingWork() const {
    std::lock_guard lock(mutex_);
    return !work_.empty();
}

void RunLoop::waitForWork(std::optional<Clock::time_point> until) {
    std::unique_lock lock(mutex_);
    if (until) posted_.wait_until(lock, *until, [&] { return !work_.empty(); });
    else posted_.wait(lock, [&] { return !work_.empty(); });
}

void RunLoop::runUntilDate(Date limit) {
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit - std::chrono::system_clock::now());
    for (;;) {
        // Runs before the deadline is checked, so a date already past still gets one turn.
        runDue();
        if (Clock::now() >= deadline) return;
        auto next = nextTimerDate();
        waitForWork(next && *next < deadline ? *next : deadline);
    }
}

void RunLoop::runForSeconds(double seconds) {
    runUntilDate(std::chrono::system_clock::now() +
                 std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

void RunLoop::setWakeUpHandler(std::function<void()> wakeUp) {
    std::lock_guard lock(mutex_);
    wakeUp_ = std::move(wakeUp);
}

}  // namespace vdz::ui
