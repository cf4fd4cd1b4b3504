/*
 * Keeps a pull subscription on the scheduler's job events and turns the IPP responses into plain
 * structs. subscribe() obtains the subscription id, read() fetches the events after the last
 * sequence number seen, and the destructor cancels the subscription. Each request opens a
 * connection of its own through connect(), so nothing stays open between reads and only the id and
 * the sequence number carry over. Requests are not freed here because cupsDoRequest() does that;
 * the responses belong to the caller.
 */
#include "apps/sentfaxes/JobEvents.h"

#include <unistd.h>

#include <cstring>
#include <memory>

namespace vdz::sentfaxes {
namespace {

struct HttpCloser {
    void operator()(http_t *h) const { httpClose(h); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;
struct IppDeleter {
    void operator()(ipp_t *i) const { ippDelete(i); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

// A missing attribute gives an empty string, and values that are not strings are skipped. Two
// reasons come out as "a,b", so callers look for one by substring.
std::string joined(ipp_attribute_t *a) {
    std::string out;
    for (int i = 0; a && i < ippGetCount(a); ++i) {
        const char *v = ippGetString(a, i, nullptr);
        if (!v) continue;
        if (!out.empty()) out += ',';
        out += v;
    }
    return out;
}

std::string text(ipp_t *in, const char *name) {
    ipp_attribute_t *a = ippFindAttribute(in, name, IPP_TAG_ZERO);
    const char *v = a ? ippGetString(a, 0, nullptr) : nullptr;
    return v ? v : "";
}

// A missing attribute reads as 0, which callers take as "not given": subscribe() refuses it as an
// id, and read() then tries another attribute for the job.
int integer(ipp_t *in, const char *name) {
    ipp_attribute_t *a = ippFindAttribute(in, name, IPP_TAG_ZERO);
    return a ? ippGetInteger(a, 0) : 0;
}

}  // namespace

// The caller owns the connection, which is null when none was made within 30 seconds. The call
// blocks for that time, and so do the methods that use it.
http_t *JobEvents::connect() const {
    if (server_.empty())
        return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    std::string host = server_;
    int port = ippPort();
    // "printhost:8631" becomes host "printhost" and port 8631; without a colon the default port
    // stays.
    if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) {
        port = std::atoi(host.c_str() + colon + 1);
        host.resize(colon);
    }
    return httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
}

std::optional<JobEvents> JobEvents::subscribe(const std::string &server, std::string *why, int leaseSeconds) {
    JobEvents events;
    events.server_ = server;
    Http http(events.connect());
    if (!http) return *why = "the print server cannot be reached", std::nullopt;
    ipp_t *request = ippNewRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
    // The URI names the scheduler as a whole rather than one queue, so events of all queues come
    // in. Which machine is asked depends on the connection, not on "localhost" here.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    static const char *const kinds[] = {"job-created", "job-progress", "job-state-changed", "job-completed"};
    // The count must equal the number of entries in the array.
    ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", 4, nullptr, kinds);
    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr, "ippget");
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", leaseSeconds);
    Ipp response(cupsDoRequest(http.get(), request, "/"));
    // The IPP success codes end at this one, so anything above it is a refusal.
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        return *why = std::string("the print server takes no subscription: ") + cupsLastErrorString(), std::nullopt;
    events.subscription_ = integer(response.get(), "notify-subscription-id");
    if (events.subscription_ <= 0) return *why = "the print server gave no subscription", std::nullopt;
    // Returned by move, which zeroes the local's id; otherwise its destructor would cancel the new
    // subscription. On the failures above the id is not positive, so nothing is cancelled.
    return events;
}

JobEvents::JobEvents(JobEvents &&other) noexcept
    : server_(std::move(other.server_)), subscription_(other.subscription_), sequence_(other.sequence_) {
    other.subscription_ = 0;
}

JobEvents::~JobEvents() {
    if (subscription_ <= 0) return;
    // When the scheduler cannot be reached the cancellation is skipped, and the subscription is
    // left to its lease.
    Http http(connect());
    if (!http) return;
    ipp_t *request = ippNewRequest(IPP_OP_CANCEL_SUBSCRIPTION);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", subscription_);
    ippDelete(cupsDoRequest(http.get(), request, "/"));
}

// Appends to `events` without clearing it. On failure sequence_ is unchanged.
bool JobEvents::read(std::vector<JobEvent> &events, std::string *why) {
    Http http(connect());
    if (!http) return *why = "the print server cannot be reached", false;
    ipp_t *request = ippNewRequest(IPP_OP_GET_NOTIFICATIONS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids", subscription_);
    // Asks from the first unseen event on: after event 12 it sends 13, and a new subscription
    // starts at 1.
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers", sequence_ + 1);
    Ipp response(cupsDoRequest(http.get(), request, "/"));
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        return *why = std::string("the print server's events cannot be read: ") + cupsLastErrorString(), false;
    // Each event is one group of attributes in the response.
    ipp_t *group = ippNew();
    // Ends the current group and begins an empty one. A group without an event name, such as the
    // one left by the response's operation attributes, is dropped, and so is an event whose number
    // was already seen.
    auto flush = [&] {
        if (ippFindAttribute(group, "notify-subscribed-event", IPP_TAG_ZERO)) {
            int seq = integer(group, "notify-sequence-number");
            if (seq > sequence_) {
                sequence_ = seq;
                JobEvent e;
                e.event = text(group, "notify-subscribed-event");
                e.jobId = integer(group, "notify-job-id");
                if (!e.jobId) e.jobId = integer(group, "job-id");
                e.state = integer(group, "job-state");
                e.reasons = joined(ippFindAttribute(group, "job-state-reasons", IPP_TAG_ZERO));
                e.text = text(group, "notify-text");
                e.printer = text(group, "printer-name");
                e.jobName = text(group, "job-name");
                events.push_back(std::move(e));
            }
        }
        ippDelete(group);
        group = ippNew();
    };
    for (ipp_attribute_t *a = ippFirstAttribute(response.get()); a; a = ippNextAttribute(response.get())) {
        // libcups marks the border between groups by an attribute without a name.
        if (!ippGetName(a)) {
            flush();
            continue;
        }
        if (ippGetGroupTag(a) != IPP_TAG_EVENT_NOTIFICATION) continue;
        // The 0 asks for a full copy, so the group does not share values with the response.
        ippCopyAttribute(group, a, 0);
    }
    // The last group may have no separator after it, so it is flushed here; the fresh group that
    // flush() leaves is then freed.
    flush();
    ippDelete(group);
    return true;
}

// Nothing is returned both when the scheduler cannot be reached and when it refuses the request,
// so a caller cannot tell the two apart.
std::optional<JobEvents::JobNow> JobEvents::job(int id) const {
    Http http(connect());
    if (!http) return std::nullopt;
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[256];
    std::snprintf(uri, sizeof uri, "ipp://localhost/jobs/%d", id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    static const char *const wanted[] = {"job-state", "job-state-reasons", "job-printer-state-message",
                                         "job-originating-user-name", "job-name", "job-printer-uri"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 6, nullptr, wanted);
    Ipp response(cupsDoRequest(http.get(), request, "/"));
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) return std::nullopt;
    JobNow now;
    now.state = integer(response.get(), "job-state");
    now.reasons = joined(ippFindAttribute(response.get(), "job-state-reasons", IPP_TAG_ZERO));
    now.message = text(response.get(), "job-printer-state-message");
    now.user = text(response.get(), "job-originating-user-name");
    now.name = text(response.get(), "job-name");
    std::string printerUri = text(response.get(), "job-printer-uri");
    if (auto slash = printerUri.rfind('/'); slash != std::string::npos) now.printer = printerUri.substr(slash + 1);
    return now;
}

}  // namespace vdz::sentfaxes
