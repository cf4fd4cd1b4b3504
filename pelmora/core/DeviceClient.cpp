#include "pelmora/core/DeviceClient.h"

#include <pthread.h>
#include <signal.h>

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

// What the certificate check saw during the handshake.
struct PinCheck {
    std::string pin;  // empty while setting up: any certificate is let through and recorded
    std::string seen;
    bool matched = false, mismatch = false;
};

int verifyPeer(int /*preverified*/, X509_STORE_CTX *store) {
    // Only the device's own certificate counts: it is self-signed and pinned, so no chain or
    // host name is checked, and an exact match is all that lets the connection on.
    if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *check = ssl ? static_cast<PinCheck *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
    if (!check) return 0;
    check->seen = certificateFingerprint(X509_STORE_CTX_get_current_cert(store));
    if (check->pin.empty() || (!check->seen.empty() && check->seen == check->pin)) {
        check->matched = true;
        return 1;
    }
    check->mismatch = true;
    return 0;
}

// Ends a request that runs past its deadline: whatever the connection is doing (waiting for a
// slow device, reading a trickle), the socket is shut down and the request fails.
class Watchdog {
public:
    Watchdog(httplib::SSLClient &client, std::chrono::milliseconds limit)
        : client_(client), deadline_(std::chrono::steady_clock::now() + limit), thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    bool fired() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fired_;
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_until(lock, deadline_, [this] { return done_; })) return;
        fired_ = true;
        // The client can only be stopped once its socket exists; until the request returns,
        // keep stopping it.
        while (!done_) {
            lock.unlock();
            client_.stop();
            lock.lock();
            wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; });
        }
    }

    httplib::SSLClient &client_;
    std::chrono::steady_clock::time_point deadline_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false, fired_ = false;
    std::thread thread_;
};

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

}  // namespace

Status DeviceClient::exchange(bool pinned, const char *method, const char *path, std::string body, Answer &answer,
                              const char *contentType) {
    if (!settings_.hasDevice()) return Status::failure(PELM_ERR_NO_DEVICE, "no device is set up");
    PinCheck check;
    check.pin = pinned ? settings_.fingerprint : std::string();
    if (pinned && check.pin.empty()) return Status::failure(PELM_ERR_SETTINGS, "the device has no pinned certificate");

    httplib::SSLClient client(settings_.host, settings_.port);
    SSL_CTX *ctx = client.ssl_context();
    if (!ctx) return Status::failure(PELM_ERR_NO_MEMORY, "no TLS context");
    client.enable_server_certificate_verification(false);  // replaced by the pin below
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_app_data(ctx, &check);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, verifyPeer);

    // Connecting and the handshake each get half of the time; the watchdog holds the whole
    // exchange to the time-out.
    const auto limit = std::chrono::milliseconds(settings_.timeoutMs);
    client.set_connection_timeout(limit / 2);
    client.set_read_timeout(limit);
    client.set_write_timeout(limit);
    client.set_keep_alive(false);
    client.set_follow_location(false);

    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers.emplace("Accept", kJsonType);
    if (!body.empty()) {
        req.headers.emplace("Content-Type", contentType ? contentType : kJsonType);
        req.body = body;
    }
    OPENSSL_cleanse(body.data(), body.size());
    bool tooLong = false;
    std::string received;
    req.content_receiver = [&](const char *data, size_t n, uint64_t, uint64_t) {
        if (received.size() + n > kMaxAnswerBytes) return tooLong = true, false;
        received.append(data, n);
        return true;
    };
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    bool sent;
    bool timedOut;
    const auto started = std::chrono::steady_clock::now();
    {
        SigpipeGuard noSigpipe;  // the watchdog thread starts with it blocked, too
        Watchdog watchdog(client, limit);
        sent = client.send(req, res, error);
        timedOut = watchdog.fired();
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // A handshake that ran out of its time fails like one the peer broke off; only the time
    // it took tells them apart.
    bool handshakeTimedOut = !timedOut && !sent && error == httplib::Error::SSLConnection &&
                             took >= limit / 2 - std::chrono::milliseconds(20);
    OPENSSL_cleanse(req.body.data(), req.body.size());
    answer.fingerprint = check.seen;
    if (check.mismatch)
        return Status::failure(PELM_ERR_DEVICE_CERTIFICATE,
                               "the device at " + settings_.address() + " shows a certificate other than the one " +
                                   "pinned when it was set up (" + check.seen + "); set it up again if that is expected");
    // Said as it happened: which step gave up, after how long, against which time-out.
    const std::string after = " (gave up after " + std::to_string(took.count()) + " ms";
    if (handshakeTimedOut)
        return unreachable(settings_, "did not complete the secure handshake" + after + ", half of the " +
                                          std::to_string(settings_.timeoutMs) + " ms time-out)");
    if (timedOut)
        return unreachable(settings_, "did not answer" + after + ", the " + std::to_string(settings_.timeoutMs) + " ms time-out)");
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
    answer.body = std::move(received);
    return Status::success();
}

namespace {

Status unexpected(int status) {
    return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device answered with HTTP status " + std::to_string(status));
}

bool isJson(const std::string &contentType) { return contentType.rfind(kJsonType, 0) == 0; }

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
    if (answer.status == 503)
        return Status::failure(PELM_ERR_DEVICE_NOT_READABLE, "the device's address book cannot be read now");
    if (answer.status != 200) return unexpected(answer.status);
    if (!isJson(answer.contentType)) return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device's answer is not JSON");
    return decodeDeviceBook(answer.body, book);
}

Status DeviceClient::sendFaxJob(const FaxJob &job, std::string_view document, std::string &jobId) {
    Answer answer;
    std::string body = encodeFaxUpload(job, document);
    Status s = exchange(true, "POST", kFaxJobPath, std::move(body), answer, kFaxJobType);
    if (!s.ok()) return s;
    if (answer.status == 401 || answer.status == 403)
        return Status::failure(PELM_ERR_PASSWORD, "the device refused the fax password");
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
