#pragma once
// The device's outbox: every accepted fax job becomes one folder, which appears whole or not
// at all, holding job.json and the document.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "pelmora/core/FaxJob.h"

namespace pelmora::device {

class Outbox {
public:
    explicit Outbox(std::string folder) : folder_(std::move(folder)) {}

    // Makes the folder when it is missing; false when it cannot be used.
    static bool prepare(const std::string &folder, std::string *why);

    // Writes the job into a hidden folder first and renames it into place once everything in
    // it is on disk; `id` is the folder's name.
    bool store(const FaxJob &job, std::string_view document, std::string &id, std::string *why);

    // The same in steps, for a document that arrives piece by piece: a hidden folder to write
    // the document into, then the job written beside it and the folder renamed into place.
    // `documentSHA256` is kept with a job that has a jobUUID, so that a repeat can be told.
    bool beginStaging(std::string &staging, std::string *why);
    bool commitStaging(const FaxJob &job, const std::string &documentSHA256, const std::string &staging,
                       std::string &id, std::string *why);
    static void discardStaging(const std::string &staging);

    const std::string &folder() const { return folder_; }

private:
    std::string folder_;
    std::atomic<unsigned> sequence_{0};
};

// job.json as the outbox keeps it.
// With a jobUUID, the job's id and the document's digest are kept too ("jobUUID",
// "documentSHA256").
std::string storedJobJSON(const FaxJob &job, const std::string &received, const std::string &documentSHA256 = {});

// The line printed for a stored job: recipients, size, delay.
std::string describeStoredJob(const FaxJob &job, std::string_view document);
std::string describeStoredJob(const FaxJob &job, uint64_t documentBytes);

}  // namespace pelmora::device
