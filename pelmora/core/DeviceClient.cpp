#include "pelmora/core/DeviceClient.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include "pelmora/core/Certificate.h"
#include "pelmora/core/DeviceProtocol.h"

namespace pelmora {
namespace {

// Gives up on an exchange that makes no progress for the time-out, in whatever phase it is:
// connecting, the TLS handshake, sending, waiting for the answer or reading it. Progress is a
// phase completed, or a piece of kProgressBytes moved, so that a device that trickles a few
// bytes at a time is given up like one that is silent, while a slow but steady link (far above
// kProgressBytes per time-out) goes on for as long as it keeps moving.
class ProgressWatchdog {
public:
    static constexpr size_t kProgressBytes = 16 * 1024;

    explicit ProgressWatchdog(std::chrono::milliseconds limit)
        : limit_(limit), last_(std::chrono::steady_clock::now()), thread_([this] { watch(); }) {}
    ~ProgressWatchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    ProgressWatchdog(const ProgressWatchdog &) = delete;
    ProgressWatchdog &operator=(const ProgressWatchdog &) = delete;

    // The connection's socket, as it is made. A copy of it is kept, so that shutting it down
    // can never reach another file that took the number after the client closed its own.
    void attach(int fd) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (fired_ && fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }
    // A phase completed; `next` names the one that begins.
    void phase(const char *next) {
        std::lock_guard<std::mutex> lock(mutex_);
        phase_ = next;
        pending_ = 0;
        last_ = std::chrono::steady_clock::now();
    }
    void moved(size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ += bytes;
        if (pending_ >= kProgressBytes) {
            pending_ = 0;
            last_ = std::chrono::steady_clock::now();
        }
    }
    bool fired() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fired_;
    }
    std::string firedIn() {
        std::lock_guard<std::mutex> lock(mutex_);
        return firedIn_;
    }

private:
    // Bytes written but not yet taken by the peer: while they drain, the upload moves even
    // though the client has nothing left to write (the last pieces wait in the socket's
    // buffer, which can hold megabytes).
    int unsent() const {
        int n = 0;
        return fd_ >= 0 && ::ioctl(fd_, SIOCOUTQ, &n) == 0 ? n : 0;
    }

    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        int lastUnsent = 0;
        const auto sample = std::max<std::chrono::milliseconds>(limit_ / 8, std::chrono::milliseconds(10));
        while (!done_) {
            const int nowUnsent = unsent();
            if (lastUnsent - nowUnsent >= static_cast<int>(kProgressBytes)) {
                lastUnsent = nowUnsent;
                last_ = std::chrono::steady_clock::now();
            } else if (nowUnsent > lastUnsent) {
                lastUnsent = nowUnsent;
            }
            const auto deadline = last_ + limit_;
            if (std::chrono::steady_clock::now() >= deadline) {
                fired_ = true;
                firedIn_ = phase_;
                // Ends whatever the client waits in (connect, handshake, read or write).
                if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
                wake_.wait(lock, [this] { return done_; });
                return;
            }
            wake_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + sample));
        }
    }

    std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::chrono::steady_clock::time_point last_;
    const char *phase_ = "connecting";
    std::string firedIn_;
    size_t pending_ = 0;
    int fd_ = -1;
    bool done_ = false, fired_ = false;
    std::thread thread_;
};

// What the certificate check saw during the handshake, and the watchdog that the handshake's
// steps report to.
struct PinCheck {
    std::string pin;  // empty while setting up: any certificate is let through and recorded
    std::string seen;
    bool matched = false, mismatch = false;
    ProgressWatchdog *watchdog = nullptr;
    // A short request goes out in one piece: after the handshake it waits for the answer.
    const char *afterHandshake = "waiting for the answer";
};

PinCheck *pinCheckOf(const SSL *ssl) {
    return ssl ? static_cast<PinCheck *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
}

int verifyPeer(int /*preverified*/, X509_STORE_CTX *store) {
    // Only the device's own certificate counts: it is self-signed and pinned, so no chain or
    // host name is checked, and an exact match is all that lets the connection on.
    if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *check = pinCheckOf(ssl);
    if (!check) return 0;
    check->seen = certificateFingerprint(X509_STORE_CTX_get_current_cert(store));
    if (check->pin.empty() || (!check->seen.empty() && check->seen == check->pin)) {
        check->matched = true;
        return 1;
    }
    check->mismatch = true;
    return 0;
}

void handshakeSteps(const SSL *ssl, int where, int /*ret*/) {
    PinCheck *check = pinCheckOf(ssl);
    if (!check || !check->watchdog) return;
    if (where & SSL_CB_HANDSHAKE_START) check->watchdog->phase("in the secure handshake");
    if (where & SSL_CB_HANDSHAKE_DONE) check->watchdog->phase(check->afterHandshake);
}

// Writing to a connection the device has dropped raises SIGPIPE, whose default ends the
// process; a library must not end the program that hosts it. The signal is blocked on this
// thread while the exchange runs, and one it raised is taken back before the mask returns.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeGuard() {
        if (!wasPending_) {
            timespec zero{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard &) = delete;
    SigpipeGuard &operator=(const SigpipeGuard &) = delete;

private:
    sigset_t pipe_, old_;
    bool wasPending_ = false;
};

Status unreachable(const DeviceSettings &s, const std::string &why) {
    return Status::failure(PELM_ERR_DEVICE_UNREACHABLE, "the device at " + s.address() + " " + why);
}

// Said so that whoever reads it knows what happened and what to do: a device renews its
// certificate before it runs out (at most a year), and then shows a new fingerprint.
Status pinMismatch(const DeviceSettings &s, const std::string &seen) {
    return Status::failure(PELM_ERR_DEVICE_CERTIFICATE,
                           "the device at " + s.address() + " shows the certificate " + seen +
                               ", not the pinned " + s.fingerprint +
                               "; nothing was sent. If the device renewed its certificate (it prints its "
                               "new fingerprint when it does), pin the new one; otherwise another machine "
                               "answers at that address");
}

}  // namespace

Status DeviceClient::exchange(bool pinned, const char *method, const char *path, std::string body, Answer &answer,
                              const char *contentType, const FaxDocument *document) {
    if (!settings_.hasDevice()) return Status::failure(PELM_ERR_NO_DEVICE, "no device is set up");
    PinCheck check;
    check.pin = pinned ? settings_.fingerprint : std::string();
    if (pinned && check.pin.empty()) return Status::failure(PELM_ERR_SETTINGS, "the device has no pinned certificate");

    httplib::SSLClient client(settings_.host, settings_.port);
    SSL_CTX *ctx = client.ssl_context();
    if (!ctx) return Status::failure(PELM_ERR_NO_MEMORY, "no TLS context");
    client.enable_server_certificate_verification(false);  // replaced by the pin below
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    limitToAeadCiphers(ctx);
    SSL_CTX_set_app_data(ctx, &check);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, verifyPeer);
    SSL_CTX_set_info_callback(ctx, handshakeSteps);

    // The watchdog bounds the time without progress, which a trickle can stretch past any
    // single wait. The client's own waits are longer, so that it is always the watchdog that
    // gives up and the failure says so; the wait for the answer even much longer, since the
    // last pieces of an upload may still drain from the socket's buffer (progress the
    // watchdog sees) long after the client wrote them.
    const auto limit = std::chrono::milliseconds(settings_.timeoutMs);
    const auto backstop = 2 * limit + std::chrono::seconds(1);
    client.set_connection_timeout(backstop);
    client.set_read_timeout(std::chrono::hours(1));
    client.set_write_timeout(std::chrono::hours(1));
    client.set_keep_alive(false);
    client.set_follow_location(false);

    SigpipeGuard noSigpipe;  // the watchdog thread starts with it blocked, too
    ProgressWatchdog watchdog(limit);
    check.watchdog = &watchdog;
    if (document) check.afterHandshake = "while the request was sent";
    client.set_socket_options([&watchdog](socket_t sock) {
        int one = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        watchdog.attach(sock);
    });

    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers.emplace("Accept", kJsonType);
    bool documentFailed = false;
    if (document) {
        // The job line, then the document read piece by piece as the connection takes it.
        auto head = std::make_shared<std::string>(std::move(body));
        const uint64_t total = head->size() + document->size();
        req.headers.emplace("Content-Type", contentType ? contentType : kJsonType);
        req.content_length_ = static_cast<size_t>(total);
        req.content_provider_ = [head, document, total, &watchdog, &documentFailed](size_t offset, size_t length,
                                                                                  httplib::DataSink &sink) {
            watchdog.moved(ProgressWatchdog::kProgressBytes);  // the piece before this one went out
            char piece[16 * 1024];
            size_t n = std::min<size_t>({sizeof piece, length, static_cast<size_t>(total - offset)});
            for (size_t i = 0; i < n;) {
                if (offset + i < head->size()) {
                    size_t k = std::min(n - i, head->size() - (offset + i));
                    std::memcpy(piece + i, head->data() + offset + i, k);
                    i += k;
                } else {
                    if (!document->read(offset + i - head->size(), piece + i, n - i)) return documentFailed = true, false;
                    i = n;
                }
            }
            if (offset + n == total) {
                OPENSSL_cleanse(head->data(), head->size());
                watchdog.phase("waiting for the answer");
            }
            bool ok = sink.write(piece, n);
            OPENSSL_cleanse(piece, n);
            return ok;
        };
    } else if (!body.empty()) {
        req.headers.emplace("Content-Type", contentType ? contentType : kJsonType);
        req.body = body;
    }
    OPENSSL_cleanse(body.data(), body.size());
    bool tooLong = false;
    std::string received;
    req.response_handler = [&](const httplib::Response &) {
        watchdog.phase("while the answer was read");
        return true;
    };
    req.content_receiver = [&](const char *data, size_t n, uint64_t, uint64_t) {
        if (received.size() + n > kMaxAnswerBytes) return tooLong = true, false;
        received.append(data, n);
        watchdog.moved(n);
        return true;
    };
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    const auto started = std::chrono::steady_clock::now();
    bool sent = client.send(req, res, error);
    const bool timedOut = watchdog.fired();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    OPENSSL_cleanse(req.body.data(), req.body.size());
    answer.fingerprint = check.seen;
    if (check.mismatch) return pinMismatch(settings_, check.seen);
    if (documentFailed) return Status::failure(PELM_ERR_FILE, "the document could not be read while it was sent");
    // Said as it happened: which step gave up, after how long, against which time-out.
    if (timedOut)
        return unreachable(settings_, "made no progress for " + std::to_string(settings_.timeoutMs) + " ms " +
                                          watchdog.firedIn() + " (gave up after " + std::to_string(took.count()) +
                                          " ms in all)");
    if (!sent) {
        switch (error) {
        case httplib::Error::Connection:
        case httplib::Error::ConnectionTimeout:
        case httplib::Error::BindIPAddress:
            return unreachable(settings_, "cannot be reached (" + httplib::to_string(error) + ")");
        case httplib::Error::Canceled:
            if (tooLong) return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device's answer is too long");
            [[fallthrough]];
        default:
            return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device at " + settings_.address() +
                                                                 " broke off or answered something else (" +
                                                                 httplib::to_string(error) + ")");
        }
    }
    if (!check.matched) return Status::failure(PELM_ERR_DEVICE_CERTIFICATE, "the device's certificate was not checked");
    answer.status = res.status;
    answer.contentType = res.get_header_value("Content-Type");
    answer.retryAfter = res.get_header_value("Retry-After");
    answer.body = std::move(received);
    return Status::success();
}

namespace {

Status unexpected(int status) {
    return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device answered with HTTP status " + std::to_string(status));
}

bool isJson(const std::string &contentType) { return contentType.rfind(kJsonType, 0) == 0; }

}  // namespace

Status DeviceClient::locked(const Answer &answer) {
    std::string when = "for a while";
    if (!answer.retryAfter.empty() && answer.retryAfter.size() < 9 &&
        answer.retryAfter.find_first_not_of("0123456789") == std::string::npos)
        when = "for " + answer.retryAfter + " s";
    return Status::failure(PELM_ERR_DEVICE_LOCKED,
                           "the device is locked after too many wrong passwords and takes none " + when);
}

namespace {

}  // namespace

Status DeviceClient::getStatus(bool &readable) {
    Answer answer;
    if (Status s = exchange(true, "GET", kStatusPath, {}, answer); !s.ok()) return s;
    if (answer.status != 200) return unexpected(answer.status);
    auto r = isJson(answer.contentType) ? decodeStatus(answer.body) : std::nullopt;
    if (!r) return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device's status is not readable");
    readable = *r;
    return Status::success();
}

Status DeviceClient::probe(std::string &fingerprint, bool &readable) {
    Answer answer;
    if (Status s = exchange(false, "GET", kStatusPath, {}, answer); !s.ok()) return s;
    fingerprint = answer.fingerprint;
    if (answer.status != 200) return unexpected(answer.status);
    auto r = isJson(answer.contentType) ? decodeStatus(answer.body) : std::nullopt;
    if (!r) return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "this is not a Pelmora device");
    readable = *r;
    return Status::success();
}

Status DeviceClient::readAddressBook(std::string_view password, AddressBook &book) {
    Answer answer;
    if (Status s = exchange(true, "POST", kAddressBookPath, encodeReadRequest(password), answer); !s.ok()) return s;
    if (answer.status == 401 || answer.status == 403)
        return Status::failure(PELM_ERR_PASSWORD, "the device refused the password");
    if (answer.status == 423) return locked(answer);
    if (answer.status == 503)
        return Status::failure(PELM_ERR_DEVICE_NOT_READABLE, "the device's address book cannot be read now");
    if (answer.status != 200) return unexpected(answer.status);
    if (!isJson(answer.contentType)) return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device's answer is not JSON");
    return decodeDeviceBook(answer.body, book);
}

Status DeviceClient::sendFaxJob(const FaxJob &job, std::string_view document, std::string &jobId) {
    return sendFaxJob(job, FaxDocument::fromBytes(document), jobId);
}

Status DeviceClient::sendFaxJob(const FaxJob &job, const FaxDocument &document, std::string &jobId) {
    Answer answer;
    std::string line;
    try {
        line = encodeFaxJobLine(job, document.size(), document.sha256());
    } catch (const nlohmann::json::exception &) {
        return Status::failure(PELM_ERR_INVALID_TEXT, "the fax job holds text that is not UTF-8");
    }
    Status s = exchange(true, "POST", kFaxJobPath, std::move(line), answer, kFaxJobType, &document);
    if (!s.ok()) return s;
    if (answer.status == 401 || answer.status == 403)
        return Status::failure(PELM_ERR_PASSWORD, "the device refused the fax password");
    if (answer.status == 423) return locked(answer);
    if (answer.status == 409)
        return Status::failure(PELM_ERR_INVALID_ARGUMENT, "the device has another fax job with this job's id");
    if (answer.status == 400 || answer.status == 413) {
        std::string why = "the device refused the fax job";
        if (isJson(answer.contentType)) {
            auto j = nlohmann::json::parse(answer.body, nullptr, false);
            if (j.is_object() && j.contains("error") && j["error"].is_string())
                why += ": " + j["error"].get<std::string>();
        }
        return Status::failure(PELM_ERR_INVALID_ARGUMENT, why);
    }
    if (answer.status == 404) return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device takes no fax jobs");
    if (answer.status != 200) return unexpected(answer.status);
    auto id = isJson(answer.contentType) ? decodeFaxAccepted(answer.body) : std::nullopt;
    if (!id) return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device's answer to the fax job is not readable");
    jobId = *id;
    return Status::success();
}

}  // namespace pelmora
