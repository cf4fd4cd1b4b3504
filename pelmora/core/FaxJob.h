#pragma once
// A fax job as it travels from the print path to the device, over HTTPS:
//
//   POST /pelmora/v1/fax-job   body: one line of JSON (the job, the password among it),
//                              a line feed, then exactly "documentBytes" bytes of document
//                              -> 200 {"job": "ID"}      stored in the device's outbox; a job
//                                                        sent again with the same "jobUUID" and
//                                                        document gets the first answer again
//                              -> 401 wrong or missing password
//                              -> 423 {"error": "locked", "retryAfter": S}  too many wrong
//                                                        passwords from this address
//                              -> 409 another job already came with this "jobUUID"
//                              -> 400 {"error": "..."}   a job the device does not take, said
//                                                        before the password is looked at
//                              -> 404 the device keeps no outbox
//                              -> 413 the document is too large, 507 it cannot be stored
//
// The document's length and SHA-256 digest travel in the job, so that an upload cut short or
// damaged on the way is never stored as a fax.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/core/Status.h"

namespace pelmora {

inline constexpr const char *kFaxJobPath = "/pelmora/v1/fax-job";
inline constexpr const char *kFaxJobType = "application/vnd.pelmora.fax-job";
inline constexpr size_t kMaxFaxRecipients = 30;
inline constexpr size_t kMaxFaxDocumentBytes = 64u << 20;
// The job line is read whole before anything else; 30 recipients of the longest texts the
// dialog writes take a few KiB.
inline constexpr size_t kMaxFaxJobLineBytes = 64u << 10;
// What the print dialog lets a user type: a fax number of 50 characters, a sender name of 30.
inline constexpr size_t kMaxFaxNumberUnits = 50;
inline constexpr size_t kMaxSenderNameUnits = 30;
inline constexpr size_t kMaxJobUUIDBytes = 128;

struct FaxRecipient {
    std::string name, number;
    bool operator==(const FaxRecipient &) const = default;
};

struct FaxJob {
    std::string password;
    std::vector<FaxRecipient> recipients;
    bool delayedSend = false;
    std::string delayedTime;  // "HH:MM"; only when delayed
    std::optional<std::string> senderName;
    std::map<std::string, std::string> options;  // PPD keyword to choice
    std::string documentName;
    // The print system's id of the job (a CUPS job-uuid); the device stores a job that comes
    // again with it only once. Empty: no such promise.
    std::string jobUUID;
};

// Why a job cannot be sent: nothing when it is one the device takes (1 to 30 recipients each
// with a fax number, a time of "HH:MM" when delayed, a document name without folders that is not
// hidden, not "job.json" and no longer than a file name can be: 255 bytes). Fax numbers and the
// sender name are held to what the print dialog can produce: UTF-8 without control characters
// (a line end or an escape in a number would reach the line's modem), at most 50 and 30
// characters (UTF-16 units); the job's id is printable ASCII.
std::optional<std::string> faxJobProblem(const FaxJob &job);

std::string sha256Hex(std::string_view bytes);

// The upload's body: the job line and the document.
std::string encodeFaxUpload(const FaxJob &job, std::string_view document);
// The job line alone, line feed included, for a document of that length and digest that is
// sent after it piece by piece.
std::string encodeFaxJobLine(const FaxJob &job, uint64_t documentBytes, const std::string &documentSHA256);

struct FaxJobLine {
    FaxJob job;
    uint64_t documentBytes = 0;
    std::string documentSHA256;
};
// Reads the job line (without its line feed) and checks its fields.
Status decodeFaxJobLine(std::string_view line, FaxJobLine &out);

struct FaxUpload {
    FaxJob job;
    std::string_view document;  // within the decoded body
};
// Reads an upload and checks it whole: the job's fields, the document's length and digest.
// A failure's message says what is wrong, without the password.
Status decodeFaxUpload(std::string_view body, FaxUpload &upload);

std::string encodeFaxAccepted(const std::string &jobId);
std::optional<std::string> decodeFaxAccepted(std::string_view body);

}  // namespace pelmora
