/*
 * Takes one fax upload as a stream: a JSON job line up to the first newline, then the document's
 * bytes. The line is judged as soon as it is complete, and an accepted document goes straight into
 * a staging folder while its digest is computed. After the body has ended, size, write errors and
 * digest are checked in that order before the outbox commits the folder. A job id claimed in the
 * registry is settled on the way out, with the stored id or with an empty one. The file also maps
 * stored files for reading and words the answer for locked-out peers.
 */
#include "pelmora/tools/device/FaxReception.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "pelmora/core/DeviceProtocol.h"
#include "pelmora/core/FaxJob.h"

namespace pelmora::device {
namespace {

// The text may quote what the sender sent, so bytes that are not UTF-8 are replaced; dump() would
// throw on them by default.
void error(httplib::Response &res, int status, const std::string &why) {
    res.status = status;
    res.set_content(nlohmann::json{{"error", why}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    kJsonType);
}

// Two lowercase digits a byte, high half first: 0xa5 gives "a5". The result is compared as text
// with the digest in the job line.
std::string hex(const unsigned char *bytes, unsigned n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

struct DigestDeleter {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

// The document on its way into the staging folder.
class Incoming {
public:
    // Closes the descriptor but leaves the file; removing it is up to whoever discards the staging
    // folder.
    ~Incoming() { close(); }
    bool open(const std::string &path, std::string *why) {
        // O_EXCL refuses a name that already exists instead of writing into it, and the mode keeps
        // the document to the device's own user.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        digest_.reset(EVP_MD_CTX_new());
        if (fd_ < 0) return *why = path + ": " + std::strerror(errno), false;
        if (!digest_ || EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr) != 1) return *why = "no digest", false;
        return true;
    }
    bool write(const char *data, size_t n) {
        // Counted even after a failed write. The total then still says how much arrived, so a full
        // disk is answered as a storage error by way of finish() and not as a short upload.
        bytes_ += n;
        if (failed_) return false;
        EVP_DigestUpdate(digest_.get(), data, n);
        while (n > 0) {
            ssize_t w = ::write(fd_, data, n);
            if (w < 0 && errno == EINTR) continue;
            // The failure sticks: later pieces are counted but not written, and finish() returns
            // false with this first reason.
            if (w <= 0) return failed_ = true, why_ = std::strerror(errno), false;
            data += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    // Ends the file: synced and closed; false when it could not be written whole.
    bool finish() {
        bool ok = !failed_ && ::fsync(fd_) == 0;
        if (!ok && why_.empty()) why_ = std::strerror(errno);
        // Closes in either case, and a failing close() makes the result false too, as some file
        // systems report write errors only there.
        return close() && ok;
    }
    // May be called once, after the last write, because finalising ends the digest context.
    std::string digest() {
        unsigned char d[EVP_MAX_MD_SIZE];
        unsigned n = 0;
        EVP_DigestFinal_ex(digest_.get(), d, &n);
        return hex(d, n);
    }
    uint64_t bytes() const { return bytes_; }
    const std::string &why() const { return why_; }

private:
    // Marks the descriptor as gone, so the destructor does not close a number that may since
    // belong to another file.
    bool close() {
        if (fd_ < 0) return true;
        bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }
    int fd_ = -1;
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest_;
    uint64_t bytes_ = 0;
    bool failed_ = false;
    std::string why_;
};

}  // namespace

MappedFile::MappedFile(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // mmap refuses a length of 0, so an empty file is left unmapped just like one that cannot be
    // opened.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
        void *p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            data_ = p;
            size_ = static_cast<size_t>(st.st_size);
        }
    }
    // The mapping stays valid after the descriptor is closed.
    if (fd >= 0) ::close(fd);
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(data_, size_);
}

void answerLocked(httplib::Response &res, int64_t seconds) {
    res.status = 423;
    res.set_header("Retry-After", std::to_string(seconds));
    res.set_content(nlohmann::json{{"error", "locked"}, {"retryAfter", seconds}}.dump(), kJsonType);
}

// Runs through three phases: gathering the line, storing the document, and draining a body whose
// answer is already settled. Results are put into `res`; nothing is returned.
void FaxReception::receive(const httplib::Request &, httplib::Response &res, const httplib::ContentReader &reader,
                           const std::string &peer) {
    enum class Phase { Line, Document, Drain } phase = Phase::Line;
    std::string line;
    FaxJobLine job;
    bool lineTooLong = false;
    std::string staging, uuid;
    Incoming incoming;

    // Judges the job line; true when the document is to be stored, else `res` holds the answer
    // and the rest of the body is read into nothing, so that the sender, which reads no answer
    // before it has sent everything, gets it.
    auto judge = [&]() -> bool {
        Status s = decodeFaxJobLine(line, job);
        // The line carries the password, so its bytes are wiped before the result is looked at,
        // which covers lines that fail to decode as well.
        OPENSSL_cleanse(line.data(), line.size());
        // error() gives back nothing; the comma lets one statement set the answer and return
        // false.
        if (!s.ok()) return error(res, 400, s.message), false;
        // The job's own faults are told first, whatever its password: a job without
        // recipients must not tell a right password from a wrong one.
        if (auto problem = faxJobProblem(job.job)) return error(res, 400, *problem), false;
        if (job.documentBytes > kMaxFaxDocumentBytes)
            return error(res, 413, "the document is larger than the device takes (" +
                                       std::to_string(kMaxFaxDocumentBytes) + " bytes)"),
                   false;
        // Asked before the password is compared, so a locked peer learns nothing about the one it
        // sent.
        if (int64_t left = lockout_.lockedFor(peer)) return answerLocked(res, left), false;
        bool right = passwordMatches_(job.job.password);
        // Both outcomes are recorded, and the attempt that brings on a lock is itself answered as
        // locked.
        if (int64_t locked = lockout_.record(peer, right)) return answerLocked(res, locked), false;
        if (!right) return error(res, 401, "password"), false;
        if (!job.job.jobUUID.empty()) {
            std::string id;
            // Comes after the password check, so a sender without the password cannot take or
            // probe job ids. `uuid` is set for a new claim alone; the other outcomes leave it
            // empty, and release() then does not settle a claim held by another upload.
            switch (registry_.claim(job.job.jobUUID, job.documentSHA256, id)) {
            case JobRegistry::Claim::Repeat:
                std::printf("pelmora-device: fax job %s sent again (%s): kept once\n", id.c_str(),
                            job.job.jobUUID.c_str());
                std::fflush(stdout);
                res.set_content(encodeFaxAccepted(id), kJsonType);
                return false;
            case JobRegistry::Claim::Conflict:
                return error(res, 409, "another fax job came with this job id"), false;
            case JobRegistry::Claim::Busy:
                return error(res, 503, "the same fax job is still arriving on another connection"), false;
            case JobRegistry::Claim::New: uuid = job.job.jobUUID; break;
            }
        }
        std::string why;
        if (!outbox_.beginStaging(staging, &why) || !incoming.open(staging + "/" + job.job.documentName, &why)) {
            std::fprintf(stderr, "pelmora-device: %s: %s\n", outbox_.folder().c_str(), why.c_str());
            return error(res, 507, "the fax job cannot be stored"), false;
        }
        return true;
    };

    // Pieces arrive cut anywhere: one may end inside the line or hold the line's end and the
    // document's beginning. The loop takes such a piece in parts. Returning true keeps the body
    // coming even after a refusal.
    bool whole = reader([&](const char *data, size_t n) {
        while (n > 0) {
            switch (phase) {
            case Phase::Line: {
                const char *end = static_cast<const char *>(std::memchr(data, '\n', n));
                size_t take = end ? static_cast<size_t>(end - data) : n;
                if (line.size() + take > kMaxFaxJobLineBytes) {
                    OPENSSL_cleanse(line.data(), line.size());
                    line.clear();
                    lineTooLong = true;
                    phase = Phase::Drain;
                    return true;
                }
                line.append(data, take);
                if (!end) return true;
                // Steps over the newline as well; what is left of the piece belongs to the
                // document.
                data += take + 1;
                n -= take + 1;
                phase = judge() ? Phase::Document : Phase::Drain;
                break;
            }
            case Phase::Document:
                // More than announced: judged at the end, the rest read into nothing.
                if (incoming.bytes() + n > job.documentBytes) {
                    phase = Phase::Drain;
                    error(res, 400, "the document holds more than " + std::to_string(job.documentBytes) + " bytes");
                    break;
                }
                incoming.write(data, n);
                return true;
            case Phase::Drain: return true;
            }
        }
        return true;
    });

    // Undoes what judge() had set up so far: the staging folder if there is one, and the claim,
    // settled with an empty id as no job was stored.
    auto release = [&] {
        if (!staging.empty()) Outbox::discardStaging(staging);
        if (!uuid.empty()) registry_.settle(uuid, {});
    };
    // The line was not judged in this case, so there is neither a staging folder nor a claim to
    // release.
    if (lineTooLong) return error(res, 400, "the job line is longer than " + std::to_string(kMaxFaxJobLineBytes) + " bytes");
    if (phase == Phase::Line) {
        OPENSSL_cleanse(line.data(), line.size());
        return error(res, 400, "the upload holds no job line");
    }
    // `res` already holds the answer, be it a refusal or the id of a repeated job.
    if (phase == Phase::Drain) return release();
    if (!whole || incoming.bytes() != job.documentBytes) {
        // The sender is told if it is still there; the device's keeper is told in any case.
        std::printf("pelmora-device: an upload from %s broke off after %llu of %llu bytes: nothing stored\n",
                    peer.c_str(), static_cast<unsigned long long>(incoming.bytes()),
                    static_cast<unsigned long long>(job.documentBytes));
        std::fflush(stdout);
        release();
        return error(res, 400, "the document holds " + std::to_string(incoming.bytes()) + " of " +
                                   std::to_string(job.documentBytes) + " bytes");
    }
    // Synced before the commit, so that an accepted job does not depend on data still waiting in
    // memory.
    if (!incoming.finish()) {
        std::fprintf(stderr, "pelmora-device: %s: %s\n", outbox_.folder().c_str(), incoming.why().c_str());
        release();
        return error(res, 507, "the fax job cannot be stored");
    }
    if (incoming.digest() != job.documentSHA256) {
        release();
        return error(res, 400, "the document does not match its digest");
    }
    std::string id, why;
    if (!outbox_.commitStaging(job.job, job.documentSHA256, staging, id, &why)) {
        std::fprintf(stderr, "pelmora-device: %s: %s\n", outbox_.folder().c_str(), why.c_str());
        if (!uuid.empty()) registry_.settle(uuid, {});
        return error(res, 507, "the fax job cannot be stored");
    }
    // Settled as soon as the commit has succeeded, so that the same job sent again can be answered
    // with this id.
    if (!uuid.empty()) registry_.settle(uuid, id);
    if (stored_) stored_(id, job.job, outbox_.folder() + "/" + id + "/" + job.job.documentName);
    std::printf("pelmora-device: fax job %s stored: %s\n", id.c_str(),
                describeStoredJob(job.job, job.documentBytes).c_str());
    std::fflush(stdout);
    res.set_content(encodeFaxAccepted(id), kJsonType);
}

}  // namespace pelmora::device
