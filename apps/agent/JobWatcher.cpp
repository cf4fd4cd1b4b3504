/*
 * Polls the scheduler on a thread of its own and delivers a new job snapshot when something may
 * have changed. run() connects, subscribes and pulls events; an event, a new subscription or
 * refresh() leads to a full readJobs, since the events are used only as a sign of change. A failed
 * request drops the connection, and the next round starts again from connecting. mutex_ guards
 * stopping_ and refresh_; the thread alone uses the connection and the subscription's state, and
 * deliver_ is called on that thread.
 */
#include "apps/agent/JobWatcher.h"

namespace vdz::agent {
namespace {

// Long enough that a sleeping laptop keeps it; renewed by being asked long before it ends.
constexpr int kLeaseSeconds = 3600;

struct IPPDeleter {
    void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};
using IPP = std::unique_ptr<ipp_t, IPPDeleter>;

IPP request(ipp_op_t op) {
    IPP r(ippNewRequest(op));
    ippAddString(r.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddString(r.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return r;
}


}  // namespace

JobWatcher::JobWatcher(std::function<void(Reading)> deliver) : deliver_(std::move(deliver)) {}

JobWatcher::~JobWatcher() { stop(); }

void JobWatcher::start() { thread_ = std::thread([this] { run(); }); }

// Waits for a request in progress to finish. A second call finds nothing to join. Not to be called
// from deliver_, because a thread cannot join itself.
void JobWatcher::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Several calls before the thread looks lead to one read.
void JobWatcher::refresh() {
    {
        std::lock_guard lock(mutex_);
        refresh_ = true;
    }
    wake_.notify_all();
}

// False only when stopping. The flags are tested before waiting, so a wake-up sent earlier is not
// missed.
bool JobWatcher::sleepFor(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, time, [this] { return stopping_ || refresh_; });
    return !stopping_;
}

bool JobWatcher::subscribe(http_t *http) {
    IPP r = request(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
    ippAddString(r.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr, "ippget");
    static const char *const events[] = {"job-created", "job-state-changed", "job-completed", "job-config-changed"};
    ippAddStrings(r.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", 4, nullptr, events);
    ippAddInteger(r.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", kLeaseSeconds);
    IPP response(cupsDoRequest(http, r.release(), "/"));
    auto *id = response ? ippFindAttribute(response.get(), "notify-subscription-id", IPP_TAG_INTEGER) : nullptr;
    if (!id) return false;
    subscription_ = ippGetInteger(id, 0);
    // Event numbers start at 1 in each new subscription.
    sequence_ = 1;
    return true;
}

// True when the jobs should be read again, false when there is no news, nothing when no response
// came.
std::optional<bool> JobWatcher::pull(http_t *http) {
    IPP r = request(IPP_OP_GET_NOTIFICATIONS);
    ippAddInteger(r.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids", subscription_);
    ippAddInteger(r.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers", sequence_);
    IPP response(cupsDoRequest(http, r.release(), "/"));
    if (!response) return std::nullopt;
    // The subscription ended (its lease, or a scheduler that lost it): make a new one.
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND || cupsLastError() == IPP_STATUS_ERROR_FORBIDDEN) {
        // Zero makes the next round of run() subscribe again; true has the jobs read in this one.
        subscription_ = 0;
        return true;
    }
    bool events = false;
    for (auto *a = ippFindAttribute(response.get(), "notify-sequence-number", IPP_TAG_INTEGER); a;
         a = ippFindNextAttribute(response.get(), "notify-sequence-number", IPP_TAG_INTEGER)) {
        // Asks next time from the number after the highest seen: after events 5, 6 and 7 it is 8,
        // so these do not come again.
        sequence_ = std::max(sequence_, ippGetInteger(a, 0) + 1);
        events = true;
    }
    return events;
}

void JobWatcher::cancelSubscription(http_t *http) {
    if (!subscription_) return;
    IPP r = request(IPP_OP_CANCEL_SUBSCRIPTION);
    ippAddInteger(r.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", subscription_);
    IPP response(cupsDoRequest(http, r.release(), "/"));
    subscription_ = 0;
}

void JobWatcher::run() {
    Http http;
    bool told = false;  // the main thread knows the scheduler is gone
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        if (!http) {
            http = connectToScheduler();
            // A scheduler that restarted has lost nothing of its jobs but may have lost this
            // subscription: a new one, and every job read again.
            subscription_ = 0;
        }
        bool readAgain = false;
        bool failed = !http;
        if (!failed && !subscription_) {
            failed = !subscribe(http.get());
            // Changes made before the subscription raise no event in it, so the jobs are read once
            // now.
            readAgain = !failed;
        }
        if (!failed) {
            auto pulled = pull(http.get());
            failed = !pulled;
            readAgain = readAgain || pulled.value_or(false);
        }
        {
            std::lock_guard lock(mutex_);
            // Cleared before the read, so a refresh() that comes during readJobs counts for the
            // next round.
            readAgain = readAgain || refresh_;
            refresh_ = false;
        }
        std::optional<JobsSnapshot> jobs;
        if (!failed && readAgain) {
            jobs = readJobs(http.get());
            failed = !jobs;
        }
        if (failed) {
            // Attempts that cannot even connect are reported once; a connection that was made and
            // then failed is reported each time.
            if (!told || http) deliver_(Reading{});
            told = true;
            http.reset();
            if (!sleepFor(kReconnectInterval)) break;
            continue;
        }
        if (jobs) {
            deliver_(Reading{true, std::move(*jobs)});
            told = false;
        }
        if (!sleepFor(kPullInterval)) break;
    }
    // Without a connection the subscription is left to end with its lease.
    if (http) cancelSubscription(http.get());
}

}  // namespace vdz::agent
