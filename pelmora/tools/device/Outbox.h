#pragma once
// The device's outbox: every accepted fax job becomes one folder, which appears whole or not
// at all, holding job.json and the document.
#include <atomic>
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

private:
    std::string folder_;
    std::atomic<unsigned> sequence_{0};
};

// job.json as the outbox keeps it.
std::string storedJobJSON(const FaxJob &job, const std::string &received);

// The line printed for a stored job: recipients, size, delay.
std::string describeStoredJob(const FaxJob &job, std::string_view document);

}  // namespace pelmora::device
