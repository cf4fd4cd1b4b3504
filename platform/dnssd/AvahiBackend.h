#pragma once
// Resolvers over the Avahi daemon (its native client library on the system bus). The client
// library's own thread does the work; outcomes leave it only through postToMainThread.
#include <memory>
#include <string>
#include <vector>

#include "platform/dnssd/NetService.h"

struct AvahiThreadedPoll;
struct AvahiClient;

namespace vdz::dnssd {

class AvahiBackend : public Backend, public std::enable_shared_from_this<AvahiBackend> {
public:
    AvahiBackend();
    ~AvahiBackend() override;
    AvahiBackend(const AvahiBackend &) = delete;
    AvahiBackend &operator=(const AvahiBackend &) = delete;

    std::shared_ptr<NetService> makeService(const std::string &domain, const std::string &type,
                                            const std::string &name) override;

    // Held while touching any Avahi object from outside the library's thread; the library
    // holds it while it runs its callbacks.
    class Lock {
    public:
        explicit Lock(AvahiBackend &backend);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        AvahiBackend &backend_;
        bool locked_;
    };

    // With the lock held: a connected client, made or made again when the daemon was away;
    // nothing, with `error` saying why, when there is none. The poll runs from the first call.
    AvahiClient *client(std::string *error);
    AvahiThreadedPoll *poll() const { return poll_; }

private:
    AvahiThreadedPoll *poll_ = nullptr;
    bool running_ = false;
    // Every client made; one whose daemon went away stays until the backend ends, since
    // resolvers of services still alive may belong to it.
    std::vector<AvahiClient *> clients_;
};

}  // namespace vdz::dnssd
