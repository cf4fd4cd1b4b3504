#pragma once
// A TCP proxy of the test's own on 127.0.0.1 between a client and a server (the backend and
// the device): it passes bytes as they come, holds them back, or lets them through at a set
// rate, each direction on its own, so that a test can make a device that stalls, trickles, is
// slow but steady, or answers late.
#include <atomic>
#include <cstddef>
#include <list>
#include <mutex>
#include <thread>

namespace vdz::test {

class StallingProxy {
public:
    explicit StallingProxy(int targetPort);
    ~StallingProxy();
    StallingProxy(const StallingProxy &) = delete;
    StallingProxy &operator=(const StallingProxy &) = delete;

    int port() const { return port_; }

    // Bytes per second let through; kPass for as fast as they come, 0 to hold them back.
    static constexpr size_t kPass = static_cast<size_t>(-1);
    void setToServer(size_t bytesPerSecond) { toServer_ = bytesPerSecond; }
    void setToClient(size_t bytesPerSecond) { toClient_ = bytesPerSecond; }
    // Holds the server's bytes back (as setToClient(0)) from the moment `bytes` have gone to
    // the server: a device that takes a whole upload and then answers late.
    void holdToClientOnceServerHas(size_t bytes) { holdAfter_ = bytes; }

    // Bytes passed so far, over all connections.
    size_t passedToServer() const { return passedToServer_; }
    size_t passedToClient() const { return passedToClient_; }
    size_t connections() const { return connections_; }
    // Ends every connection at once, as a cable pulled out.
    void cutAll();

private:
    void acceptLoop();
    void relay(int client);

    int target_, listener_ = -1, port_ = 0;
    std::atomic<size_t> toServer_{kPass}, toClient_{kPass};
    std::atomic<size_t> passedToServer_{0}, passedToClient_{0}, connections_{0}, holdAfter_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned> cuts_{0};
    std::mutex mutex_;
    std::list<std::thread> relays_;
    std::thread acceptor_;
};

}  // namespace vdz::test
