#pragma once
// A backend for tests and scripted runs: resolvers that never touch the network and are
// answered by the test, from any thread, as a daemon would answer. The answer travels through
// postToMainThread like a real one.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dnssd/NetService.h"

namespace vdz::dnssd {

class ScriptedNetService;

class ScriptedBackend : public Backend {
public:
    std::shared_ptr<NetService> makeService(const std::string &domain, const std::string &type,
                                            const std::string &name) override;
    // Every service made, in order; a service that ended is expired.
    std::vector<std::weak_ptr<ScriptedNetService>> services() const;
    // The last one made that is still alive, or nothing.
    std::shared_ptr<ScriptedNetService> lastService() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<ScriptedNetService>> services_;
};

class ScriptedNetService : public NetService {
public:
    ScriptedNetService(std::string domain, std::string type, std::string name)
        : NetService(std::move(domain), std::move(type), std::move(name)) {}

    // What the resolver was asked: how many resolutions started, the last time-out, whether
    // the last one was cancelled.
    int resolutionsStarted() const;
    double timeout() const;
    bool cancelled() const;

    // Answers the resolution under way; an answer without one is dropped on the main thread.
    void answerAddresses(std::vector<sockaddr_storage> addresses);
    void answerFailure(std::string errorDescription);
    // The time-out ran out.
    void expire();

protected:
    void startResolving(double seconds) override;
    void cancelResolving() override;

private:
    mutable std::mutex mutex_;
    int started_ = 0;
    double timeout_ = 0;
    bool cancelled_ = false;
};

// Socket addresses from numeric text, for scripts: "192.0.2.10", "2001:db8::1",
// "fe80::1%lo" (the interface, or a number, becomes the scope). Any other text gives an address of the
// family AF_UNIX, which a resolver may also report.
sockaddr_storage scriptedAddress(const std::string &text);

}  // namespace vdz::dnssd
