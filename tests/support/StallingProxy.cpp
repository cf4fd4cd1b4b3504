#include "tests/support/StallingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace vdz::test {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

bool writeAll(int fd, const char *data, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// One direction of a connection: what it may pass now, by its rate.
struct Pump {
    int from, to;
    std::atomic<size_t> &rate, &passed;
    double allowance = 0;
    Clock::time_point last = Clock::now();

    // How many bytes may be read now (0: wait).
    size_t mayRead() {
        const size_t r = rate;
        auto now = Clock::now();
        double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        if (r == StallingProxy::kPass) return 64 * 1024;
        if (r == 0) return allowance = 0, 0;
        // At most a tenth of a second's worth at a time, so that the rate is even.
        allowance = std::min(allowance + dt * static_cast<double>(r), std::max(1.0, static_cast<double>(r) / 10));
        return static_cast<size_t>(allowance);
    }
};

}  // namespace

StallingProxy::StallingProxy(int targetPort) : target_(targetPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Buffers of a real link's size: loopback's own would hold megabytes that a slowed
    // direction has taken from the sender but not passed on yet.
    const int small = 64 * 1024;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(listener_, 64) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

StallingProxy::~StallingProxy() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto &t : relays_) t.join();
}

void StallingProxy::cutAll() { ++cuts_; }

void StallingProxy::acceptLoop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        relays_.emplace_back([this, client] { relay(client); });
    }
}

void StallingProxy::relay(int client) {
    const unsigned cutsAtStart = cuts_;
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 64 * 1024;
    ::setsockopt(server, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::setsockopt(server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    sockaddr_in a = loopback(target_);
    if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(server);
        ::close(client);
        return;
    }
    Pump up{client, server, toServer_, passedToServer_}, down{server, client, toClient_, passedToClient_};
    char buffer[64 * 1024];
    bool open = true, serverHungUp = false;
    while (open && !stopping_ && cuts_ == cutsAtStart) {
        if (size_t after = holdAfter_; after && passedToServer_ >= after && holdAfter_.exchange(0)) toClient_ = 0;
        size_t upMay = up.mayRead(), downMay = down.mayRead();
        // A server that hung up while held back is not polled until its bytes may go (its
        // hang-up would wake the loop at once, over and over).
        pollfd p[2] = {{client, static_cast<short>(upMay ? POLLIN : 0), 0},
                       {serverHungUp && !downMay ? -1 : server, static_cast<short>(downMay ? POLLIN : 0), 0}};
        if (::poll(p, 2, 10) < 0 && errno != EINTR) break;
        // A peer that hung up is seen even while its bytes are held back.
        for (int i = 0; i < 2 && open; ++i) {
            Pump &pump = i == 0 ? up : down;
            size_t may = i == 0 ? upMay : downMay;
            if (p[i].revents & (POLLERR | POLLNVAL)) open = false;
            if (!open || !(p[i].revents & (POLLIN | POLLHUP))) continue;
            if (!may) {
                if (i == 1) serverHungUp = true;
                continue;
            }
            ssize_t n = ::recv(pump.from, buffer, std::min(may, sizeof buffer), 0);
            if (n <= 0) {
                open = false;
                break;
            }
            pump.allowance -= static_cast<double>(n);
            pump.passed += static_cast<size_t>(n);
            if (!writeAll(pump.to, buffer, static_cast<size_t>(n))) open = false;
        }
        // A client that hangs up ends the connection even while its bytes are held back; a
        // server that hangs up while its answer is held back does not, so that the answer it
        // gave before it closed still comes late.
        if (open && !upMay) {
            pollfd h{client, POLLRDHUP, 0};
            if (::poll(&h, 1, 0) > 0 && (h.revents & (POLLRDHUP | POLLHUP | POLLERR))) open = false;
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    ::close(client);
    ::close(server);
}

}  // namespace vdz::test
