#pragma once
// A fax job as it travels from the print path to the device, over HTTPS:
//
//   POST /pelmora/v1/fax-job   body: one line of JSON (the job, the password among it),
//                              a line feed, then exactly "documentBytes" bytes of document
//                              -> 200 {"job": "ID"}      stored in the device's outbox
//                              -> 401 wrong or missing password
//                              -> 400 {"error": "..."}   a job the device does not take
//                              -> 404 the device keeps no outbox
//                              -> 413 the document is too large, 507 it cannot be stored
//
// The document's length and SHA-256 digest travel in the job, so that an upload cut short or
// damaged on the way is never stored as a fax.
#include <cstddef>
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
};

// Why a job cannot be sent: nothing when it is one the device takes (1 to 30 recipients each
// with a fax number, a time of "HH:MM" when delayed, a document name without folders that is not
// hidden, not "job.json" and no longer than a file name can be: 255 bytes).
std::optional<std::string> faxJobProblem(const FaxJob &job);

std::string sha256Hex(std::string_view bytes);

// The upload's body: the job line and the document.
std::string encodeFaxUpload(const FaxJob &job, std::string_view document);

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
