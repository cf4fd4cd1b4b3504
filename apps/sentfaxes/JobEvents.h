#pragma once
// The scheduler's events about fax jobs, through its own subscriptions: a pull subscription
// (notify-pull-method ippget) on the fax queues' job events, read with Get-Notifications.
// Neither the scheduler nor the job is asked for anything more than a user may see of a job
// of their own.
#include <cups/cups.h>

#include <optional>
#include <string>
#include <vector>

namespace vdz::sentfaxes {

struct JobEvent {
    std::string event;    // notify-subscribed-event: job-created, job-progress, job-completed, job-state-changed
    int jobId = 0;
    int state = 0;        // IPP job-state
    std::string reasons;  // job-state-reasons, joined by commas
    std::string text;     // notify-text: the scheduler's words, with the backend's message
    std::string printer, jobName;
};

class JobEvents {
public:
    // Subscribes on the scheduler that `server` names (the client's default when empty) to
    // the job events of every queue, for `leaseSeconds` (renewed by reading).
    static std::optional<JobEvents> subscribe(const std::string &server, std::string *why, int leaseSeconds = 3600);
    JobEvents(JobEvents &&other) noexcept;
    JobEvents &operator=(JobEvents &&) = delete;
    ~JobEvents();  // cancels the subscription

    // The events that came since the last read; false with `why` when the scheduler cannot
    // be asked (it may have restarted: subscribe again).
    bool read(std::vector<JobEvent> &events, std::string *why);
    // What the scheduler says of a job now: its state, reasons, state message and owner;
    // nothing once it has forgotten the job.
    struct JobNow {
        int state = 0;
        std::string reasons, message, user, name, printer;
    };
    std::optional<JobNow> job(int id) const;

    int id() const { return subscription_; }

private:
    JobEvents() = default;
    http_t *connect() const;
    std::string server_;
    int subscription_ = 0;
    int sequence_ = 0;
};

}  // namespace vdz::sentfaxes
