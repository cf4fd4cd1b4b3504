#pragma once
// The device's record of every fax in its outbox and where each recipient's transmission
// stands. What it knows lives in memory for the answers and the sender; each change is
// written to the job's folder before it counts:
//
//   status.json  the job's send time and its recipients' statuses, replaced whole (written
//                beside it, synced, renamed over it), so a kill at any moment leaves either
//                the status before or the one after
//   calls.log    one line per fax a recipient received, appended and synced before the
//                status says so: a device killed between the two finds the delivery there
//                on restart and does not send it again
#include <condition_variable>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pelmora/core/FaxJob.h"
#include "pelmora/core/SentFax.h"
#include "pelmora/tools/device/Line.h"

namespace pelmora::device {

// The pages of a document: a PDF's page objects, else one.
int countPages(std::string_view document);

class FaxLog {
public:
    explicit FaxLog(std::string outbox) : outbox_(std::move(outbox)) {}

    // Reads the jobs already in the outbox; a recipient whose call a kill broke off is
    // completed when its delivery was journaled, else waits to be called again.
    bool load(double now, std::string *why);

    // A job just stored in the outbox as folder `id`.
    bool add(const std::string &id, const FaxJob &job, std::string_view document, double now, std::string *why);

    size_t size() const;
    SentFaxPage page(size_t offset, size_t limit) const;  // newest first
    std::optional<SentFax> find(const std::string &id) const;

    enum class Change { Done, NoSuchJob, NothingToDo, BadRecipient, Busy, NotStored };
    // Cancels the recipients still pending.
    Change cancel(const std::string &id, double now, SentFax &after);
    // Sends the job again, at once, to the chosen recipients (indexes from 0), each of which
    // must have ended.
    Change resend(const std::string &id, const std::vector<size_t> &recipients, double now, SentFax &after);

    // One call to make.
    struct Call {
        std::string id, name, number;
        size_t recipient = 0, of = 0, callToNumber = 0;
        int pages = 0, tries = 0;
    };
    // The first recipient due at `now`, marked as being called; otherwise the device time of
    // the next one due in `next` (infinity when none is).
    std::optional<Call> takeDue(double now, double &next);
    void progress(const Call &call, int pagesSent);
    // The recipient got the fax. `beforeStatus` runs between the journal and the status.
    bool delivered(const Call &call, const std::function<void()> &beforeStatus);
    // The call did not get through: another try `retryAt` (device time) or, with nothing
    // left, aborted.
    void notThrough(const Call &call, Answer answer, std::optional<double> retryAt);

    // The sender's wait for something to do: returns at `until`, or earlier when a job
    // comes, changes or the log is stopped.
    void waitForWork(std::chrono::steady_clock::time_point until);
    void stop();
    bool stopped() const;

private:
    struct Entry {
        SentFax fax;
        double sendAt = 0;
        std::vector<double> nextTry;
    };
    bool writeStatus(const Entry &e, std::string *why) const;
    Entry *lookup(const std::string &id) const;
    void wake();

    std::string outbox_;
    mutable std::mutex mutex_;
    std::condition_variable work_;
    bool stopped_ = false;
    unsigned changes_ = 0, seenBySender_ = 0;
    std::vector<std::unique_ptr<Entry>> entries_;  // in the order they came
    std::unordered_map<std::string, Entry *> byId_;
    std::vector<Entry *> active_;                  // jobs with a recipient not ended, in order
    std::unordered_map<std::string, size_t> callsTo_;
};

}  // namespace pelmora::device
