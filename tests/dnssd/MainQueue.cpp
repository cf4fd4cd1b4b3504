/*
 * Takes the place of the main thread: work that the resolution code posts, from whichever thread,
 * waits here until a test runs it through drain or drainUntil. The constructor installs the poster
 * and the destructor clears it, so only one queue at a time receives work. A mutex guards the
 * queue and the count, and each arrival wakes a waiting drainUntil.
 */
#include "tests/dnssd/MainQueue.h"

#include "platform/dnssd/NetService.h"

namespace vdz::test::dnssd {

MainQueue::MainQueue() : mainThread_(std::this_thread::get_id()) {
    vdz::dnssd::setMainThreadPoster([this](std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
        }
        arrived_.notify_all();
    });
}

MainQueue::~MainQueue() { vdz::dnssd::setMainThreadPoster({}); }

size_t MainQueue::drain() {
    size_t ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return ran;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs unlocked, so the work may post more, which this same call then runs.
        work();
        ++ran;
        std::lock_guard lock(mutex_);
        ++ranInAll_;
    }
}

size_t MainQueue::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

size_t MainQueue::ranInAll() const {
    std::lock_guard lock(mutex_);
    return ranInAll_;
}

bool MainQueue::drainUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        drain();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return done();
    }
}

}  // namespace vdz::test::dnssd
