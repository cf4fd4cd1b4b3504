/*
 * Writes a job into a hidden staging folder and then renames that folder to its final name, so
 * that a reader going by final names meets only whole jobs. store() does it all for a document in
 * memory; a caller with a document in pieces uses beginStaging(), writes the document itself, then
 * calls commitStaging(), or discardStaging() to give up. What is written here is synced before the
 * rename, and the outbox folder after it.
 */
#include "pelmora/tools/device/Outbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace pelmora::device {
namespace {

namespace fs = std::filesystem;

// Creates a new file for its owner alone and returns true once its bytes are synced. O_EXCL makes
// an existing name an error: after a document called job.json, writing the job fails instead of
// replacing the document.
bool writeFile(const fs::path &path, std::string_view bytes, std::string *why) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return *why = path.string() + ": " + std::strerror(errno), false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *why = path.string() + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        // write() may take fewer bytes than asked: of 10000, a call that takes 4096 leaves 5904,
        // starting at offset 4096.
        done += static_cast<size_t>(n);
    }
    bool synced = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced) return *why = path.string() + ": " + std::strerror(errno), false;
    return true;
}

// Syncing a file does not cover its name in the folder, so the folder is synced as well.
bool syncFolder(const fs::path &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string utcTime(const char *format) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

}  // namespace

bool Outbox::prepare(const std::string &folder, std::string *why) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return *why = ec.message(), false;
    if (!fs::is_directory(folder, ec)) return *why = "not a folder", false;
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return *why = std::strerror(errno), false;
    return true;
}

std::string storedJobJSON(const FaxJob &job, const std::string &received, const std::string &documentSHA256) {
    // In the order a reader expects them, not sorted.
    using json = nlohmann::ordered_json;
    json recipients = json::array();
    for (const auto &r : job.recipients) recipients.push_back({{"name", r.name}, {"number", r.number}});
    json j;
    j["recipients"] = std::move(recipients);
    j["delayedSend"] = job.delayedSend;
    if (job.delayedSend) j["delayedTime"] = job.delayedTime;
    if (job.senderName) j["senderName"] = *job.senderName;
    j["options"] = job.options;
    j["document"] = job.documentName;
    j["received"] = received;
    // Both go in or neither: JobRegistry::load() skips a job.json that lacks either one.
    if (!job.jobUUID.empty()) {
        j["jobUUID"] = job.jobUUID;
        j["documentSHA256"] = documentSHA256;
    }
    return j.dump(2, ' ', false, json::error_handler_t::strict) + "\n";
}

std::string describeStoredJob(const FaxJob &job, std::string_view document) {
    return describeStoredJob(job, document.size());
}

std::string describeStoredJob(const FaxJob &job, uint64_t documentBytes) {
    std::string line = std::to_string(job.recipients.size()) + (job.recipients.size() == 1 ? " recipient" : " recipients");
    line += ", " + std::to_string(documentBytes) + " bytes";
    line += job.delayedSend ? ", to be sent at " + job.delayedTime : ", to be sent now";
    return line;
}

bool Outbox::beginStaging(std::string &staging, std::string *why) {
    // Staging lies inside the outbox so that the rename stays within one file system, and the
    // leading dot makes JobRegistry::load() pass over it. mkdtemp writes the real name into this
    // string in place.
    staging = (fs::path(folder_) / ".incoming-XXXXXX").string();
    if (!::mkdtemp(staging.data())) return *why = std::strerror(errno), false;
    return true;
}

void Outbox::discardStaging(const std::string &staging) {
    std::error_code ec;
    fs::remove_all(staging, ec);
}

bool Outbox::store(const FaxJob &job, std::string_view document, std::string &id, std::string *why) {
    std::string staging;
    if (!beginStaging(staging, why)) return false;
    if (!writeFile(fs::path(staging) / job.documentName, document, why)) {
        discardStaging(staging);
        return false;
    }
    // Without a job id the digest would not be written to job.json, so it is not computed.
    return commitStaging(job, job.jobUUID.empty() ? std::string() : sha256Hex(document), staging, id, why);
}

// Expects the document to be in staging already. The staging folder is renamed when this returns
// true and discarded when it returns false, so the caller has nothing to clean up after either.
bool Outbox::commitStaging(const FaxJob &job, const std::string &documentSHA256, const std::string &staging,
                           std::string &id, std::string *why) {
    const fs::path folder(folder_);
    auto discard = [&] { discardStaging(staging); };
    const std::string received = utcTime("%Y-%m-%dT%H:%M:%SZ");
    if (!writeFile(fs::path(staging) / "job.json", storedJobJSON(job, received, documentSHA256), why) ||
        !syncFolder(staging)) {
        discard();
        return false;
    }
    // Names sort by the time of arrival; a name taken by an earlier job moves on to the next.
    const std::string stamp = utcTime("%Y%m%dT%H%M%SZ");
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char name[64];
        // Gives a name like 20250102T030405Z-0001. The counter is atomic, so commits running at
        // once get different numbers, but it starts over with each Outbox, so a name can still be
        // taken and the next number is tried.
        std::snprintf(name, sizeof name, "%s-%04u", stamp.c_str(), ++sequence_);
        // Never onto a folder that is there already: that would replace an earlier job.
        if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, (folder / name).c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST || errno == ENOTEMPTY) continue;
            *why = std::strerror(errno);
            discard();
            return false;
        }
        syncFolder(folder);
        id = name;
        return true;
    }
    *why = "no free name for the job";
    discard();
    return false;
}

}  // namespace pelmora::device
