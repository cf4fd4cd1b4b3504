#pragma once
// The main thread's run loop as the resolution tests need it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vdz::test::dnssd {

// Installed as the main-thread poster while it lives; work runs only when the test drains it,
// on the test's thread.
class MainQueue {
public:
    MainQueue();
    ~MainQueue();
    MainQueue(const MainQueue &) = delete;
    MainQueue &operator=(const MainQueue &) = delete;

    // Runs what is queued, and what that work queues in turn; answers how much ran.
    size_t drain();
    size_t pending() const;
    // How much ran since the queue was made.
    size_t ranInAll() const;
    // Waits for work and runs it until `done` answers true or `limit` has passed; answers done().
    bool drainUntil(const std::function<bool()> &done, std::chrono::milliseconds limit);
    // Whether the code now running is on the thread that made the queue.
    bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> queue_;
    std::thread::id mainThread_;
    size_t ranInAll_ = 0;
};

}  // namespace vdz::test::dnssd
