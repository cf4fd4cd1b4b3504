#pragma once
// Resolution of a DNS-SD service instance (name, type, domain) into socket addresses, with a
// time-out. The outcome reaches the delegate on the main thread, through the poster that the
// program installs (the toolkit's run loop), never on a backend's own thread.
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace vdz::dnssd {

class NetService;

class NetServiceDelegate {
public:
    virtual ~NetServiceDelegate() = default;
    virtual void netServiceDidResolveAddress(NetService &sender) = 0;
    virtual void netService_didNotResolve(NetService &sender, const std::string &errorDescription) = 0;
};

class NetService : public std::enable_shared_from_this<NetService> {
public:
    static std::shared_ptr<NetService> initWithDomain_type_name(const std::string &domain, const std::string &type,
                                                                const std::string &name);
    virtual ~NetService() = default;

    // The delegate is held weakly: a delegate that is gone when the outcome arrives is not
    // called.
    virtual void setDelegate(std::weak_ptr<NetServiceDelegate> delegate) = 0;
    // Starts the resolution; the service keeps itself alive until its outcome is delivered or
    // it is stopped.
    virtual void resolveWithTimeout(double seconds) = 0;
    virtual std::vector<sockaddr_storage> addresses() const = 0;
    virtual std::string name() const = 0;
    virtual std::string type() const = 0;
    virtual std::string domain() const = 0;
    // Ends the resolution; no delegate call follows.
    virtual void stop() = 0;
};

// Runs work on the main thread. Until a poster is installed, work runs where it is posted.
using MainThreadPoster = std::function<void(std::function<void()>)>;
void setMainThreadPoster(MainThreadPoster poster);
void postToMainThread(std::function<void()> work);

// The backend that makes resolvers.
class Backend {
public:
    virtual ~Backend() = default;
    virtual std::shared_ptr<NetService> makeService(const std::string &domain, const std::string &type,
                                                    const std::string &name) = 0;
};
// The default backend is Avahi's client library; tests install the scripted one.
void setBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> currentBackend();

}  // namespace vdz::dnssd
