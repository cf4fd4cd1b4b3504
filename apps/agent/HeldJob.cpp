/*
 * Speaks IPP to the scheduler to find the fax jobs that wait for their owner and to carry the
 * owner's answer back. readJobs turns one Get-Jobs response into a snapshot: readJob collects the
 * attributes of one job, the hold reason decides what the job needs, and describeQueue serves to
 * drop jobs on queues that are not for fax. answerJob writes the entries into the job before it
 * lets the job go. Nothing is kept between calls: the caller owns the connection, and a failure
 * comes back as an empty result, or as false with a text in *error.
 */
#include "apps/agent/HeldJob.h"

#include <algorithm>
#include <cstring>

#include "backend/PlainFaxJob.h"
#include "faxticket/FaxJobClient.h"
#include "faxticket/FaxTicket.h"

namespace vdz::agent {
namespace {

// CUPS_PRINTER_FAX: the scheduler sets it for a queue whose PPD says *cupsFax: True.
constexpr int kFaxBit = 0x40000;
// The job-state value that IPP calls pending-held.
constexpr int kHeldState = 4;

struct IPPDeleter {
    void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};
using IPP = std::unique_ptr<ipp_t, IPPDeleter>;

std::string jobURI(int id) { return "ipp://localhost/jobs/" + std::to_string(id); }

// The request goes out with release(), because cupsDoRequest frees the request it is given; a
// pointer that kept it would free it twice.
IPP jobRequest(ipp_op_t op, int id) {
    IPP request(ippNewRequest(op));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, jobURI(id).c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// The statuses up to this one are successes, so a request whose attributes were partly ignored
// still counts. cupsLastError() speaks of this thread's latest request: check a response before
// sending the next one.
bool accepted(const IPP &response) { return response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING; }

// An attribute the response lacks arrives as null and has no values. Hold reasons can come several
// to a job, so every value is compared.
bool hasValue(ipp_attribute_t *attr, const char *value) {
    for (int i = 0; attr && i < ippGetCount(attr); ++i)
        if (const char *v = ippGetString(attr, i, nullptr); v && std::strcmp(v, value) == 0) return true;
    return false;
}

// One job as the response tells it, before it is decided whether it matters. reasons points into
// the response and must not outlive it; the strings are copies.
struct RawJob {
    int id = 0, state = 0, created = 0, processed = 0;
    std::string queue, title, message;
    ipp_attribute_t *reasons = nullptr;
    std::optional<std::string> phone;
    bool phoneUndialable = false, hasTicket = false;
};

// Reads on from attr to the end of the job's group and leaves attr on the first attribute after
// it, or null at the end. It moves the response's own cursor, so a search in the same response
// from inside this loop would lose the place.
RawJob readJob(ipp_t *response, ipp_attribute_t *&attr) {
    RawJob job;
    for (; attr && ippGetGroupTag(attr) == IPP_TAG_JOB; attr = ippNextAttribute(response)) {
        const char *name = ippGetName(attr);
        // A string_view must not be built from null.
        if (!name) continue;
        const std::string_view n = name;
        if (n == "job-id") job.id = ippGetInteger(attr, 0);
        else if (n == "job-state") job.state = ippGetInteger(attr, 0);
        else if (n == "time-at-creation") job.created = ippGetInteger(attr, 0);
        else if (n == "time-at-processing") job.processed = ippGetInteger(attr, 0);
        else if (n == "job-state-reasons") job.reasons = attr;
        else if (n == "job-name") job.title = ippGetString(attr, 0, nullptr) ? ippGetString(attr, 0, nullptr) : "";
        else if (n == "job-printer-state-message")
            job.message = ippGetString(attr, 0, nullptr) ? ippGetString(attr, 0, nullptr) : "";
        else if (n == "job-printer-uri") {
            const char *uri = ippGetString(attr, 0, nullptr);
            const char *slash = uri ? std::strrchr(uri, '/') : nullptr;
            if (slash) job.queue = slash + 1;
        } else if (n == faxticket::kOptionName) {
            // Only the presence of the ticket counts, not its value.
            job.hasTicket = true;
        } else if (n == "phone") {
            // Either a number or the undialable flag keeps the job from counting as one without
            // recipients.
            if (const char *v = ippGetString(attr, 0, nullptr))
                job.phone = backend::cleanDialString(v, &job.phoneUndialable);
        }
    }
    return job;
}

}  // namespace

// Blocks the calling thread while it connects; the attempt gives up after 10000 ms.
Http connectToScheduler() {
    return Http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 10000, nullptr));
}

// A leading slash means a domain socket, which has no port; a host is shown with one, as in
// "localhost:631".
std::string schedulerName() {
    const char *server = cupsServer();
    return server[0] == '/' ? std::string(server) : std::string(server) + ":" + std::to_string(ippPort());
}

std::string HeldJob::name() const { return queue + "-" + std::to_string(id) + " \"" + title + "\""; }

// Nothing when the scheduler refuses or does not answer; an attribute missing from a good answer
// just leaves its fact false.
std::optional<QueueFacts> describeQueue(http_t *http, const std::string &queue) {
    IPP request(ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES));
    char uri[1024];
    // The coding flag escapes characters of the queue name that a URI cannot hold as they are.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    static const char *const wanted[] = {"printer-type", "auth-info-required"};
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    IPP response(cupsDoRequest(http, request.release(), ("/printers/" + queue).c_str()));
    if (!accepted(response)) return std::nullopt;
    QueueFacts facts;
    if (auto *type = ippFindAttribute(response.get(), "printer-type", IPP_TAG_ENUM))
        facts.fax = (ippGetInteger(type, 0) & kFaxBit) != 0;
    facts.needsPassword = hasValue(ippFindAttribute(response.get(), "auth-info-required", IPP_TAG_KEYWORD), "password");
    return facts;
}

std::optional<JobsSnapshot> readJobs(http_t *http) {
    IPP request(ippNewRequest(IPP_OP_GET_JOBS));
    // This URI names the scheduler and not a single printer, so one request covers the jobs of all
    // queues.
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // The scheduler decides what is the user's: never another user's job, whatever it shows.
    ippAddBoolean(request.get(), IPP_TAG_OPERATION, "my-jobs", 1);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
    static const char *const wanted[] = {"job-id", "job-state", "job-state-reasons", "job-printer-state-message",
                                         "job-name", "job-printer-uri", "time-at-creation", "time-at-processing",
                                         "phone", faxticket::kOptionName};
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    IPP response(cupsDoRequest(http, request.release(), "/"));
    if (!accepted(response)) return std::nullopt;

    JobsSnapshot snapshot;
    // Each queue is described at most once per snapshot. A failed description is kept too, so the
    // queue's other held jobs are skipped without another request, until the next snapshot tries
    // again.
    std::map<std::string, std::optional<QueueFacts>> queues;
    ipp_attribute_t *attr = ippFirstAttribute(response.get());
    while (attr) {
        if (ippGetGroupTag(attr) != IPP_TAG_JOB) {
            attr = ippNextAttribute(response.get());
            continue;
        }
        // readJob has already moved attr past this job; advancing it here as well would skip an
        // attribute.
        RawJob raw = readJob(response.get(), attr);
        if (raw.id <= 0) continue;
        // Recorded before the tests below, so states also has jobs that are not held or not on a
        // fax queue.
        snapshot.states[raw.id] = raw.state;
        if (raw.state != kHeldState || raw.queue.empty()) continue;
        HeldJob job;
        // Tested first, so it wins when both reasons are present; a ticket or a phone number does
        // not rule it out.
        if (hasValue(raw.reasons, "cups-held-for-authentication")) {
            job.need = HeldJob::Need::Password;
        } else if (hasValue(raw.reasons, "job-hold-until-specified") && raw.processed > 0 && !raw.hasTicket &&
                   !raw.phone && !raw.phoneUndialable) {
            // Held by the backend when it found no recipients; a job its owner held before it
            // was ever printed is left alone.
            job.need = HeldJob::Need::Recipients;
        } else {
            continue;
        }
        auto facts = queues.find(raw.queue);
        if (facts == queues.end()) facts = queues.emplace(raw.queue, describeQueue(http, raw.queue)).first;
        if (!facts->second || !facts->second->fax) continue;
        job.id = raw.id;
        job.queue = raw.queue;
        job.title = raw.title;
        job.phone = raw.phone;
        job.created = raw.created;
        job.processed = raw.processed;
        job.message = raw.message;
        snapshot.held.push_back(std::move(job));
    }
    // The id settles jobs created in the same second: (100, 7) comes before (100, 9), and both
    // before (101, 3).
    std::sort(snapshot.held.begin(), snapshot.held.end(),
              [](const HeldJob &a, const HeldJob &b) { return std::tie(a.created, a.id) < std::tie(b.created, b.id); });
    return snapshot;
}

// The entries go in while the job is still held. If they are refused, it returns before the
// release, so the job does not go on without them. error must not be null.
bool answerJob(http_t *http, const HeldJob &job, const Answer &answer, std::string *error) {
    IPP request = jobRequest(IPP_OP_SET_JOB_ATTRIBUTES, job.id);
    cups_option_t *options = nullptr;
    int count = 0;
    // cupsAddOption may move the array and returns the new count, so both are carried through the
    // loop. With no choices they stay null and 0, which the calls below accept.
    for (const auto &[keyword, choice] : answer.choices) count = cupsAddOption(keyword.c_str(), choice.c_str(), count, &options);
    cupsEncodeOptions2(request.get(), count, options, IPP_TAG_JOB);
    cupsFreeOptions(count, options);
    // The password never travels in the option; the job's auth-info carries it.
    faxticket::addTicketOption(request.get(), answer.entries);
    IPP set(cupsDoRequest(http, request.release(), "/jobs/"));
    if (!accepted(set)) {
        *error = "the scheduler did not take the fax entries for " + job.name() + ": " + cupsLastErrorString();
        return false;
    }
    // A job held for authentication is released by its credentials; one held for its
    // recipients by Release-Job (its backend then asks for the credentials, if it needs them).
    if (answer.password && job.need == HeldJob::Need::Password) return authenticateJob(http, job, *answer.password, error);
    // A password typed for a job held for its recipients is not sent here; it stays in the
    // caller's answer for the later hold.
    IPP release(cupsDoRequest(http, jobRequest(IPP_OP_RELEASE_JOB, job.id).release(), "/jobs/"));
    if (!accepted(release)) {
        *error = "the scheduler did not release " + job.name() + ": " + cupsLastErrorString();
        return false;
    }
    return true;
}

// Puts the job's name before the message that the faxticket call left in *error.
bool authenticateJob(http_t *http, const HeldJob &job, const std::string &password, std::string *error) {
    if (faxticket::authenticateJob(http, job.id, faxticket::AuthInfo(cupsUser(), password), error)) return true;
    *error = job.name() + ": " + *error;
    return false;
}

// Also false for a job that has already ended, since the scheduler refuses to cancel it.
bool cancelJob(http_t *http, const HeldJob &job, std::string *error) {
    IPP response(cupsDoRequest(http, jobRequest(IPP_OP_CANCEL_JOB, job.id).release(), "/jobs/"));
    if (!accepted(response)) {
        *error = "the scheduler did not cancel " + job.name() + ": " + cupsLastErrorString();
        return false;
    }
    return true;
}

}  // namespace vdz::agent
