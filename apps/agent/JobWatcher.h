#pragma once
// Watches the scheduler for the agent's user: a CUPS event subscription (pull delivery,
// Get-Notifications) on the scheduler's jobs, and on each event (and at start, and after
// every reconnection) the user's own jobs read again. It runs on a thread of its own and hands
// each reading to the main thread; a scheduler that goes away is connected to again.
//
// Pull rather than the scheduler's D-Bus notifier: the notifier speaks only on the system bus
// of the scheduler's own machine, while the desktops of an office print to a scheduler on
// another machine; pull works over the same (encrypted) IPP connection as everything else.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "apps/agent/HeldJob.h"

namespace vdz::agent {

class JobWatcher {
public:
    struct Reading {
        bool connected = false;
        JobsSnapshot jobs;  // empty when not connected
    };
    // `deliver` runs on the watcher's thread; it posts to where the reading is used.
    explicit JobWatcher(std::function<void(Reading)> deliver);
    ~JobWatcher();
    JobWatcher(const JobWatcher &) = delete;
    JobWatcher &operator=(const JobWatcher &) = delete;

    void start();
    void stop();
    // Asks for a new reading now (after the agent changed a job itself).
    void refresh();

    // How often the subscription's events are fetched, and how soon a lost scheduler is tried again.
    static constexpr std::chrono::milliseconds kPullInterval{100};
    static constexpr std::chrono::milliseconds kReconnectInterval{500};

private:
    void run();
    bool subscribe(http_t *http);
    // Whether events came (or the subscription is gone); nothing when the connection failed.
    std::optional<bool> pull(http_t *http);
    void cancelSubscription(http_t *http);
    bool sleepFor(std::chrono::milliseconds time);  // false once stopped

    std::function<void(Reading)> deliver_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false, refresh_ = false;
    int subscription_ = 0;
    int sequence_ = 1;
};

}  // namespace vdz::agent
