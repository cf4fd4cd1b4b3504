#pragma once
// Receives a fax job as it arrives: the job line is read and judged first (its fields, then the
// address's lockout, then the password, then whether the job is here already), and only a job
// that passes all of that has its document written, piece by piece, into the outbox's staging
// folder while its digest is taken. Nothing of the document is held in memory, whatever its
// size, and nothing is read into memory before the password is checked but the job line.
#include <functional>
#include <string>
#include <string_view>

#include <httplib.h>

#include "pelmora/tools/device/JobRegistry.h"
#include "pelmora/tools/device/Lockout.h"
#include "pelmora/tools/device/Outbox.h"

namespace pelmora::device {

class FaxReception {
public:
    using PasswordCheck = std::function<bool(std::string &password)>;  // cleans what it is given
    // Told of each job stored, with the path of its document in the outbox.
    using Stored = std::function<void(const std::string &id, const FaxJob &job, const std::string &documentPath)>;

    FaxReception(Outbox &outbox, JobRegistry &registry, Lockout &lockout, PasswordCheck passwordMatches,
                 Stored stored = {})
        : outbox_(outbox), registry_(registry), lockout_(lockout), passwordMatches_(std::move(passwordMatches)),
          stored_(std::move(stored)) {}

    void receive(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader,
                 const std::string &peer);

private:
    Outbox &outbox_;
    JobRegistry &registry_;
    Lockout &lockout_;
    PasswordCheck passwordMatches_;
    Stored stored_;
};

// A file's bytes mapped for reading, without reading them into memory; empty when the file
// cannot be mapped.
class MappedFile {
public:
    explicit MappedFile(const std::string &path);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    std::string_view bytes() const { return {static_cast<const char *>(data_), size_}; }

private:
    void *data_ = nullptr;
    size_t size_ = 0;
};

// The answer to a locked address: 423 with the seconds left, also as Retry-After.
void answerLocked(httplib::Response &res, int64_t seconds);

}  // namespace pelmora::device
