#pragma once
// Resolution of a DNS-SD service instance (name, type, domain) into socket addresses, with a
// time-out. The outcome reaches the delegate on the main thread, through the poster that the
// program installs (the toolkit's run loop), never on a backend's own thread.
#include <atomic>
#include <cstdint>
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

// One resolution at a time. Every member is called on the main thread; a backend reports its
// outcome from any thread through reportResolved / reportFailure.
class NetService : public std::enable_shared_from_this<NetService> {
public:
    // A resolver of the current backend.
    static std::shared_ptr<NetService> initWithDomain_type_name(const std::string &domain, const std::string &type,
                                                                const std::string &name);
    virtual ~NetService();
    NetService(const NetService &) = delete;
    NetService &operator=(const NetService &) = delete;

    // The delegate is held weakly: a delegate that is gone when the outcome arrives is not
    // called.
    void setDelegate(std::weak_ptr<NetServiceDelegate> delegate);
    // Starts the resolution; the service keeps itself alive until its outcome is delivered or
    // it is stopped. Ignored while a resolution is under way.
    void resolveWithTimeout(double seconds);
    // The addresses of the last successful resolution.
    std::vector<sockaddr_storage> addresses() const;
    std::string name() const { return name_; }
    std::string type() const { return type_; }
    std::string domain() const { return domain_; }
    // Ends the resolution; no delegate call follows, and the service lets go of itself.
    void stop();
    bool isResolving() const { return self_ != nullptr; }

protected:
    NetService(std::string domain, std::string type, std::string name);

    // Backend side, on the main thread. startResolving must lead to exactly one report call
    // unless cancelResolving comes first; once cancelResolving returns, no report of that
    // attempt may follow any more.
    virtual void startResolving(double seconds) = 0;
    virtual void cancelResolving() = 0;
    // Any thread. The outcome is handed to the main thread; a report of an attempt that was
    // stopped meanwhile is dropped there.
    void reportResolved(std::vector<sockaddr_storage> addresses);
    void reportFailure(std::string errorDescription);

private:
    struct Outcome;
    void finish(uint64_t attempt, const std::shared_ptr<Outcome> &outcome);
    void post(std::shared_ptr<Outcome> outcome);

    std::string domain_, type_, name_;
    std::weak_ptr<NetServiceDelegate> delegate_;
    std::shared_ptr<NetService> self_;  // set while a resolution is under way
    std::atomic<uint64_t> attempt_{0};
    std::vector<sockaddr_storage> addresses_;
};

// Runs work on the main thread. Until a poster is installed, and again after an empty one is
// installed, posted work waits; the next poster receives it in the order it was posted.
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
// The default backend is Avahi's client library (made at first use); tests install the
// scripted one. An empty backend brings the default back.
void setBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> currentBackend();

}  // namespace vdz::dnssd
