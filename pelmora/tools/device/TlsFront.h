#pragma once
// The device's face to the network: it accepts the TLS connections itself, on threads of its
// own, does their handshakes within a time limit, reads each request's header block within a
// limit of time, size and number of lines, and only then hands the request, in plain HTTP, to
// the request handlers behind it on a loopback port of their own. A client that is slow in its
// handshake or headers, or sends headers without end, holds no handler and no more than its own
// connection; connections are limited in all and per address, and the listening backlog takes
// a burst of them.
//
// The handlers learn the client's address from the header kPeerHeader, which the front sets
// (dropping any the client sent), and take only requests that carry the front's token in
// kFrontHeader, so that nobody can reach them past the front.
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace pelmora::device {

class TlsFront {
public:
    static constexpr const char *kPeerHeader = "X-Pelmora-Peer";
    static constexpr const char *kFrontHeader = "X-Pelmora-Front";

    struct Limits {
        size_t connections = 128;  // at once, in all
        size_t perAddress = 32;    // at once, from one address
        std::chrono::milliseconds handshake{10000};  // for the handshake, and again for the headers
        size_t headerBytes = 16 * 1024;  // the request line and every header
        size_t headerLines = 100;
        std::chrono::milliseconds idle{300000};  // without a byte either way, once the request is on
        int backlog = 128;
    };

    // Borrows the context, which holds the certificate and the TLS settings.
    TlsFront(SSL_CTX *ctx, Limits limits) : ctx_(ctx), limits_(limits) {}
    ~TlsFront();
    TlsFront(const TlsFront &) = delete;
    TlsFront &operator=(const TlsFront &) = delete;

    // Listens on the numeric address and port (0: one that is free); the port, or -1.
    int bind(const std::string &host, int port);
    // Where requests go (a loopback port), with the token that marks them as the front's.
    void forwardTo(int port, std::string token) {
        backendPort_ = port;
        token_ = std::move(token);
    }
    // Accepts connections until stop().
    void run();
    // Ends run() and every connection; waits until they are all gone.
    void stop();

private:
    void serve(int fd, const std::string &peer);
    bool admit(const std::string &peer);
    void release(int fd, const std::string &peer);

    SSL_CTX *ctx_;
    Limits limits_;
    int listener_ = -1, backendPort_ = 0;
    std::string token_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable gone_;
    std::set<int> open_;
    std::map<std::string, size_t> perAddress_;
    size_t connections_ = 0;
    std::chrono::steady_clock::time_point lastRefusalLogged_{};
};

}  // namespace pelmora::device
