#pragma once
// What became of a fax the device took: per recipient, where its transmission stands, and the
// device's conversation about its jobs, over HTTPS behind the device password:
//
//   POST /pelmora/v1/jobs        {"password", "offset", "limit"}
//                                -> 200 {"total": N, "offset": K, "jobs": [job...]}, newest first
//   POST /pelmora/v1/job         {"password", "id"}           -> 200 job, 404 no such job
//   POST /pelmora/v1/job/cancel  {"password", "id"}           -> 200 job, 409 nothing left to cancel
//   POST /pelmora/v1/job/resend  {"password", "id", "recipients": [index...]}
//                                -> 200 job, 409 a chosen recipient is still being sent to
//   any of them                  -> 401 wrong or missing password, 400 {"error": "..."}
//
//   job: {"id", "received", "document", "delayedTime" (when delayed), "senderName" (when
//         given), "pages", "recipients": [{"name", "number", "status", "tries", "pages",
//         "reason" (when not completed)}]}
//
// Recipient indexes count from 0 on the wire; the tools show them from 1.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/core/Status.h"

namespace pelmora {

inline constexpr const char *kJobsPath = "/pelmora/v1/jobs";
inline constexpr const char *kJobPath = "/pelmora/v1/job";
inline constexpr const char *kJobCancelPath = "/pelmora/v1/job/cancel";
inline constexpr const char *kJobResendPath = "/pelmora/v1/job/resend";
// The most jobs one answer lists; a longer list is read page by page.
inline constexpr size_t kMaxJobsPerPage = 1000;

// The transmission status of one destination, with the words of fax-out's model.
enum class Transmission { Pending, Processing, Completed, Canceled, Aborted };

const char *transmissionName(Transmission t);
std::optional<Transmission> transmissionFromName(std::string_view name);
// Whether nothing more will happen to it unless it is sent again.
inline bool transmissionEnded(Transmission t) { return t != Transmission::Pending && t != Transmission::Processing; }

struct RecipientProgress {
    std::string name, number;
    Transmission status = Transmission::Pending;
    int tries = 0;
    int pages = 0;       // pages sent in the current or last call
    std::string reason;  // why it stands where it stands; empty once completed
    bool operator==(const RecipientProgress &) const = default;
};

struct SentFax {
    std::string id, received, document;
    std::optional<std::string> delayedTime, senderName;
    int pages = 0;  // pages of the document
    std::vector<RecipientProgress> recipients;

    bool ended() const;
    size_t count(Transmission t) const;
    bool operator==(const SentFax &) const = default;
};

struct SentFaxPage {
    size_t total = 0, offset = 0;
    std::vector<SentFax> faxes;
};

// A request about the jobs; which fields count depends on the path.
struct JobsRequest {
    std::string password;
    size_t offset = 0, limit = 100;
    std::string id;
    std::vector<size_t> recipients;
};

std::string encodeJobsRequest(const JobsRequest &request);
// Nothing when it is no request of this form (a limit is cut to kMaxJobsPerPage).
std::optional<JobsRequest> decodeJobsRequest(std::string_view body);

std::string encodeSentFax(const SentFax &fax);
std::string encodeSentFaxPage(const SentFaxPage &page);
// PELM_ERR_DEVICE_PROTOCOL for anything that is not a job (or a page of them) as written above.
Status decodeSentFax(std::string_view body, SentFax &fax);
Status decodeSentFaxPage(std::string_view body, SentFaxPage &page);

// The form the tools print: a JSON array, newest first, of jobs with exactly the fields
// "id", "received", "document", "delayedTime" (when delayed) and "recipients" with "name",
// "number", "status", "tries", "pages" and "reason" (when not completed).
std::string sentFaxListJSON(const std::vector<SentFax> &faxes, bool pretty);
std::string sentFaxJSON(const SentFax &fax, bool pretty);

}  // namespace pelmora
