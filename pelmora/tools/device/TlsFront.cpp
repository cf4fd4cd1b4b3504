/*
 * Carries each TLS connection through handshake, header check and a two-way copy to a plain
 * loopback connection. bind() must come before run(), which accepts connections, counts them with
 * admit() and gives each a detached thread that goes through serve() and then release(). Sockets
 * are non-blocking, and their waits go through waitFor() or a short poll, so a silent peer costs a
 * thread only until a deadline. The counts and the set of open descriptors are shared under
 * mutex_; stop() uses them to shut the connections down and to wait for the last release().
 */
#include "pelmora/tools/device/TlsFront.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace pelmora::device {
namespace {

using Clock = std::chrono::steady_clock;

void nonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Waits until the socket is ready for `events` or the deadline has passed; false then.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    // The time left is worked out anew on each pass, so an interrupted or one-second poll does not
    // lengthen the wait. A hang-up or socket error also makes poll answer above 0; the caller's
    // next operation then reports it.
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// One TLS operation on the non-blocking socket, repeated as the library asks, until it is
// done, fails, or the deadline passes. Answers the operation's result (> 0 done).
template <typename Op>
int tlsStep(SSL *ssl, int fd, Clock::time_point deadline, Op op) {
    // A TLS read may need the socket writable and a write may need it readable, so the library's
    // answer picks the event, not the kind of operation. OpenSSL wants the same call repeated
    // after such an answer, hence `op` must not change its arguments between tries. 0 or -1 means
    // it is not done.
    for (;;) {
        int r = op();
        if (r > 0) return r;
        int e = SSL_get_error(ssl, r);
        if (e == SSL_ERROR_WANT_READ) {
            if (!waitFor(fd, POLLIN, deadline)) return -1;
        } else if (e == SSL_ERROR_WANT_WRITE) {
            if (!waitFor(fd, POLLOUT, deadline)) return -1;
        } else {
            return r == 0 ? 0 : -1;
        }
    }
}

bool writePlain(int fd, const char *data, size_t n, Clock::time_point deadline) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE. A short
        // send is normal here: the loop goes on with what is left, under the one deadline.
        ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline)) return false;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool writeTls(SSL *ssl, int fd, const char *data, size_t n, Clock::time_point deadline) {
    while (n > 0) {
        // 16384 bytes is the most one TLS record carries: 40000 bytes would go as 16384, 16384 and
        // 7232. `data` moves on only after a whole chunk, so a repeated SSL_write sees the same
        // buffer.
        const int chunk = static_cast<int>(std::min<size_t>(n, 16384));
        if (tlsStep(ssl, fd, deadline, [&] { return SSL_write(ssl, data, chunk); }) <= 0) return false;
        data += chunk;
        n -= static_cast<size_t>(chunk);
    }
    return true;
}

bool startsWithName(const std::string &line, const char *name) {
    const size_t n = std::strlen(name);
    // The colon must follow at once, so a longer name that merely begins the same does not match.
    // Case is ignored, as HTTP does for header names.
    return line.size() > n && line[n] == ':' && strncasecmp(line.data(), name, n) == 0;
}

void answer(SSL *ssl, int fd, const char *status) {
    std::string text = std::string("HTTP/1.1 ") + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    writeTls(ssl, fd, text.data(), text.size(), Clock::now() + std::chrono::seconds(2));
}

// The port is left out, so all connections of one address share one count and one lockout.
std::string addressOf(const sockaddr_storage &a) {
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(a).sin_addr, text, sizeof text);
    else if (a.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 &>(a).sin6_addr, text, sizeof text);
    return text;
}

}  // namespace

TlsFront::~TlsFront() {
    // stop() waits for the connections but not for run(), which must have returned before the
    // listener is closed.
    stop();
    if (listener_ >= 0) ::close(listener_);
}

int TlsFront::bind(const std::string &host, int port) {
    sockaddr_storage a{};
    socklen_t len = 0;
    int family = AF_INET;
    // inet_pton takes numeric addresses only, so a host name falls through to -1.
    if (::inet_pton(AF_INET, host.c_str(), &reinterpret_cast<sockaddr_in &>(a).sin_addr) == 1) {
        reinterpret_cast<sockaddr_in &>(a).sin_family = AF_INET;
        reinterpret_cast<sockaddr_in &>(a).sin_port = htons(static_cast<uint16_t>(port));
        len = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, host.c_str(), &reinterpret_cast<sockaddr_in6 &>(a).sin6_addr) == 1) {
        family = AF_INET6;
        reinterpret_cast<sockaddr_in6 &>(a).sin6_family = AF_INET6;
        reinterpret_cast<sockaddr_in6 &>(a).sin6_port = htons(static_cast<uint16_t>(port));
        len = sizeof(sockaddr_in6);
    } else {
        return -1;
    }
    listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
        ::listen(listener_, limits_.backlog) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return -1;
    // The port is read back from getsockname, so a request for port 0 answers the one the system
    // chose.
    return ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in &>(a).sin_port
                                   : reinterpret_cast<sockaddr_in6 &>(a).sin6_port);
}

bool TlsFront::admit(const std::string &peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t &mine = perAddress_[peer];
    if (connections_ >= limits_.connections || mine >= limits_.perAddress) {
        if (mine == 0) perAddress_.erase(peer);
        // One line now and then: a flood must not flood the log too.
        if (Clock::now() - lastRefusalLogged_ > std::chrono::seconds(10)) {
            lastRefusalLogged_ = Clock::now();
            std::fprintf(stderr, "pelmora-device: refused connections from %s: %zu open in all, %zu from it\n",
                         peer.c_str(), connections_, mine);
        }
        return false;
    }
    // Both counts rise together, before the connection's thread exists; each admission needs
    // exactly one release().
    ++mine;
    ++connections_;
    return true;
}

void TlsFront::release(int fd, const std::string &peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The descriptor leaves open_ and is closed under one lock. Otherwise stop() could shut down a
    // number the system had already given to another connection.
    open_.erase(fd);
    ::close(fd);
    if (--perAddress_[peer] == 0) perAddress_.erase(peer);
    --connections_;
    gone_.notify_all();
}

void TlsFront::run() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // The 200 ms limit is what lets the loop notice stopping_ when nobody connects.
        if (::poll(&p, 1, 200) <= 0) continue;
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        int fd = ::accept4(listener_, reinterpret_cast<sockaddr *>(&from), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        const std::string peer = addressOf(from);
        if (!admit(peer)) {
            ::close(fd);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_.insert(fd);
        }
        std::thread([this, fd, peer] {
            serve(fd, peer);
            release(fd, peer);
        }).detach();
    }
}

void TlsFront::stop() {
    stopping_ = true;
    std::unique_lock<std::mutex> lock(mutex_);
    // Only shut down, not closed: the descriptor still belongs to its thread, whose waits now end
    // and which closes it in release(). Calling stop() again does no harm.
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    gone_.wait(lock, [this] { return connections_ == 0; });
}

void TlsFront::serve(int fd, const std::string &peer) {
    std::unique_ptr<SSL, void (*)(SSL *)> ssl(SSL_new(ctx_), SSL_free);
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return;
    SSL *s = ssl.get();
    if (tlsStep(s, fd, Clock::now() + limits_.handshake, [&] { return SSL_accept(s); }) <= 0) return;

    // The request's header block, whole, within its limits.
    std::string head;
    size_t end = std::string::npos;
    // One deadline for all the header reads, so a client sending a byte now and then cannot
    // stretch it.
    const auto headerDeadline = Clock::now() + limits_.handshake;
    char buffer[16384];
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        if (head.size() > limits_.headerBytes) return answer(s, fd, "431 Request Header Fields Too Large");
        int n = tlsStep(s, fd, headerDeadline, [&] { return SSL_read(s, buffer, sizeof buffer); });
        if (n <= 0) return;
        head.append(buffer, static_cast<size_t>(n));
    }
    // A single read may bring up to 16384 bytes, body included, so the loop can find the end
    // beyond the limit; the header block is therefore measured again by itself.
    if (end + 4 > limits_.headerBytes) return answer(s, fd, "431 Request Header Fields Too Large");
    std::string rewritten, rest = head.substr(end + 4);
    size_t lines = 0;
    // `end` is where the last line's own line break begins, so the loop runs to end + 2. For "GET
    // / HTTP/1.1" and "A: b", end is 20: lines start at 0 and 16, then `at` is 22 and the loop
    // stops. The request line counts as one of headerLines.
    for (size_t at = 0; at < end + 2;) {
        size_t eol = head.find("\r\n", at);
        std::string line = head.substr(at, eol - at);
        at = eol + 2;
        if (++lines > limits_.headerLines) return answer(s, fd, "431 Request Header Fields Too Large");
        // Only the front says who the client is.
        if (startsWithName(line, kPeerHeader) || startsWithName(line, kFrontHeader)) continue;
        rewritten += line + "\r\n";
    }
    rewritten += std::string(kPeerHeader) + ": " + peer + "\r\n" + kFrontHeader + ": " + token_ + "\r\n\r\n";

    int inner = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(backendPort_));
    if (inner < 0 || ::connect(inner, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (inner >= 0) ::close(inner);
        return answer(s, fd, "503 Service Unavailable");
    }
    nonBlocking(inner);
    int one = 1;
    ::setsockopt(inner, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto deadline = [this] { return Clock::now() + limits_.idle; };
    // `rest` holds body bytes that came along with the headers; they must go before anything read
    // later.
    bool ok = writePlain(inner, rewritten.data(), rewritten.size(), deadline()) &&
              writePlain(inner, rest.data(), rest.size(), deadline());
    // Both ways until the handlers' side is done (it closes after its one answer).
    bool clientOpen = true;
    auto idleUntil = deadline();
    while (ok && !stopping_) {
        // poll skips a descriptor of -1, so a client that has finished sending no longer wakes the
        // loop while the answer is still on its way.
        pollfd p[2] = {{clientOpen ? fd : -1, POLLIN, 0}, {inner, POLLIN, 0}};
        // Bytes the TLS library has already read are not seen by poll. Short waits, so that a
        // stop is seen soon.
        int r = SSL_pending(s) > 0 ? 1 : ::poll(p, 2, 200);
        if (r == 0) {
            if (Clock::now() > idleUntil) break;
            continue;
        }
        if (r < 0 && errno != EINTR) break;
        idleUntil = deadline();
        if (clientOpen && (SSL_pending(s) > 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR)))) {
            int n = SSL_read(s, buffer, sizeof buffer);
            if (n > 0) {
                ok = writePlain(inner, buffer, static_cast<size_t>(n), deadline());
            } else {
                int e = SSL_get_error(s, n);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                    // Only the sending half towards the handlers is closed: they see the end of
                    // the request and can still answer.
                    clientOpen = false;
                    ::shutdown(inner, SHUT_WR);
                }
            }
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::recv(inner, buffer, sizeof buffer, 0);
            if (n > 0) ok = writeTls(s, fd, buffer, static_cast<size_t>(n), deadline());
            else if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
        }
    }
    ::close(inner);
    // The TLS goodbye gets one second at most, and none after a failed write.
    if (ok) tlsStep(s, fd, Clock::now() + std::chrono::seconds(1), [&] { return SSL_shutdown(s); });
}

}  // namespace pelmora::device
