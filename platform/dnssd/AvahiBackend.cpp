#include "platform/dnssd/AvahiBackend.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include "platform/dnssd/SocketAddress.h"

namespace vdz::dnssd {

namespace {

void clientStateChanged(AvahiClient *, AvahiClientState, void *) {
    // The state is asked for when a client is next needed; nothing to do as it changes.
}

// One resolution over the daemon. The resolver and the time-out live inside the library and
// are touched only with the backend's lock held, which the library also holds while it calls
// back, so a cancel never overlaps a callback.
class AvahiNetService : public NetService {
public:
    AvahiNetService(std::shared_ptr<AvahiBackend> backend, std::string domain, std::string type, std::string name)
        : NetService(std::move(domain), std::move(type), std::move(name)), backend_(std::move(backend)) {}

    ~AvahiNetService() override {
        AvahiBackend::Lock lock(*backend_);
        release();
    }

protected:
    void startResolving(double seconds) override {
        std::string error;
        {
            AvahiBackend::Lock lock(*backend_);
            if (AvahiClient *client = backend_->client(&error)) {
                resolver_ = avahi_service_resolver_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name().c_str(),
                                                       type().c_str(), domain().c_str(), AVAHI_PROTO_UNSPEC,
                                                       AvahiLookupFlags(0), &AvahiNetService::resolved, this);
                if (resolver_) {
                    startTimeout(seconds);
                    return;
                }
                error = avahi_strerror(avahi_client_errno(client));
            }
        }
        reportFailure(error);
    }

    void cancelResolving() override {
        AvahiBackend::Lock lock(*backend_);
        release();
    }

private:
    void startTimeout(double seconds) {
        if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
        // Whole milliseconds, capped where the library's unsigned count would overflow.
        double ms = std::min(seconds * 1000.0, 4.0e9);
        timeval when;
        avahi_elapse_time(&when, static_cast<unsigned>(ms), 0);
        const AvahiPoll *api = avahi_threaded_poll_get(backend_->poll());
        timeout_ = api->timeout_new(api, &when, &AvahiNetService::timedOut, this);
    }

    // With the lock held.
    void release() {
        if (resolver_) avahi_service_resolver_free(resolver_);
        resolver_ = nullptr;
        if (timeout_) avahi_threaded_poll_get(backend_->poll())->timeout_free(timeout_);
        timeout_ = nullptr;
    }

    // On the library's thread, lock held. The report comes last: once it is posted the main
    // thread may end this service at any moment.
    static void resolved(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                         const char *, const char *, const char *, const char *, const AvahiAddress *address,
                         uint16_t port, AvahiStringList *, AvahiLookupResultFlags, void *userdata) {
        auto *self = static_cast<AvahiNetService *>(userdata);
        if (event == AVAHI_RESOLVER_FOUND) {
            std::vector<sockaddr_storage> addresses;
            if (address) addresses.push_back(socketAddress(*address, interface, port));
            self->release();
            self->reportResolved(std::move(addresses));
        } else {
            std::string error = avahi_strerror(avahi_client_errno(avahi_service_resolver_get_client(resolver)));
            self->release();
            self->reportFailure(std::move(error));
        }
    }

    static void timedOut(AvahiTimeout *, void *userdata) {
        auto *self = static_cast<AvahiNetService *>(userdata);
        self->release();
        self->reportFailure(avahi_strerror(AVAHI_ERR_TIMEOUT));
    }

    static sockaddr_storage socketAddress(const AvahiAddress &address, AvahiIfIndex interface, uint16_t port) {
        sockaddr_storage storage;
        std::memset(&storage, 0, sizeof storage);
        if (address.proto == AVAHI_PROTO_INET) {
            auto *in = reinterpret_cast<sockaddr_in *>(&storage);
            in->sin_family = AF_INET;
            in->sin_port = htons(port);
            in->sin_addr.s_addr = address.data.ipv4.address;
        } else if (address.proto == AVAHI_PROTO_INET6) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            std::memcpy(&in6->sin6_addr, address.data.ipv6.address, sizeof in6->sin6_addr);
            // A link-local address means nothing without the link it was seen on.
            if (isLinkLocal(in6->sin6_addr) && interface > 0) in6->sin6_scope_id = static_cast<uint32_t>(interface);
        }
        return storage;
    }

    std::shared_ptr<AvahiBackend> backend_;
    AvahiServiceResolver *resolver_ = nullptr;
    AvahiTimeout *timeout_ = nullptr;
};

}  // namespace

AvahiBackend::AvahiBackend() : poll_(avahi_threaded_poll_new()) {}

AvahiBackend::~AvahiBackend() {
    // Every service holds the backend, so none is left; the thread goes first, then what it
    // served.
    if (running_) avahi_threaded_poll_stop(poll_);
    for (AvahiClient *client : clients_) avahi_client_free(client);
    if (poll_) avahi_threaded_poll_free(poll_);
}

AvahiBackend::Lock::Lock(AvahiBackend &backend) : backend_(backend), locked_(backend.poll_ != nullptr) {
    if (locked_) avahi_threaded_poll_lock(backend_.poll_);
}

AvahiBackend::Lock::~Lock() {
    if (locked_) avahi_threaded_poll_unlock(backend_.poll_);
}

AvahiClient *AvahiBackend::client(std::string *error) {
    if (!poll_) {
        *error = avahi_strerror(AVAHI_ERR_NO_MEMORY);
        return nullptr;
    }
    if (!running_) {
        if (avahi_threaded_poll_start(poll_) < 0) {
            *error = avahi_strerror(AVAHI_ERR_FAILURE);
            return nullptr;
        }
        running_ = true;
    }
    if (!clients_.empty()) {
        AvahiClient *current = clients_.back();
        if (avahi_client_get_state(current) != AVAHI_CLIENT_FAILURE) return current;
    }
    int status = 0;
    AvahiClient *made = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), &clientStateChanged,
                                         nullptr, &status);
    if (!made) {
        *error = avahi_strerror(status);
        return nullptr;
    }
    clients_.push_back(made);
    return made;
}

std::shared_ptr<NetService> AvahiBackend::makeService(const std::string &domain, const std::string &type,
                                                      const std::string &name) {
    return std::make_shared<AvahiNetService>(shared_from_this(), domain, type, name);
}

}  // namespace vdz::dnssd
