#include "platform/dnssd/NetService.h"

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/dnssd/AvahiBackend.h"

namespace vdz::dnssd {

struct NetService::Outcome {
    bool resolved = false;
    std::vector<sockaddr_storage> addresses;
    std::string errorDescription;
};

NetService::NetService(std::string domain, std::string type, std::string name)
    : domain_(std::move(domain)), type_(std::move(type)), name_(std::move(name)) {}

NetService::~NetService() = default;

std::shared_ptr<NetService> NetService::initWithDomain_type_name(const std::string &domain, const std::string &type,
                                                                 const std::string &name) {
    return currentBackend()->makeService(domain, type, name);
}

void NetService::setDelegate(std::weak_ptr<NetServiceDelegate> delegate) { delegate_ = std::move(delegate); }

void NetService::resolveWithTimeout(double seconds) {
    if (self_) return;
    self_ = shared_from_this();
    ++attempt_;
    startResolving(seconds);
}

std::vector<sockaddr_storage> NetService::addresses() const { return addresses_; }

void NetService::stop() {
    if (!self_) return;
    // The backend first, so that a report racing with the stop carries the old attempt.
    cancelResolving();
    ++attempt_;
    auto keep = std::move(self_);
}

void NetService::reportResolved(std::vector<sockaddr_storage> addresses) {
    auto outcome = std::make_shared<Outcome>();
    outcome->resolved = true;
    outcome->addresses = std::move(addresses);
    post(std::move(outcome));
}

void NetService::reportFailure(std::string errorDescription) {
    auto outcome = std::make_shared<Outcome>();
    outcome->errorDescription = std::move(errorDescription);
    post(std::move(outcome));
}

// Only a weak reference travels: the reporting thread must never end up holding the last one,
// which would run the destructor (and the backend's) on that thread. While the resolution is
// under way self_ keeps the service alive on the main thread's side.
void NetService::post(std::shared_ptr<Outcome> outcome) {
    std::weak_ptr<NetService> weak = weak_from_this();
    uint64_t attempt = attempt_.load();
    postToMainThread([weak = std::move(weak), attempt, outcome = std::move(outcome)] {
        if (auto service = weak.lock()) service->finish(attempt, outcome);
    });
}

void NetService::finish(uint64_t attempt, const std::shared_ptr<Outcome> &outcome) {
    if (!self_ || attempt != attempt_.load()) return;
    // The resolution is over before the delegate hears of it, so that a stop from inside the
    // delegate call is a no-op; `keep` holds the service until the call returns.
    auto keep = std::move(self_);
    ++attempt_;
    if (outcome->resolved) addresses_ = outcome->addresses;
    auto delegate = delegate_.lock();
    if (!delegate) return;
    if (outcome->resolved)
        delegate->netServiceDidResolveAddress(*this);
    else
        delegate->netService_didNotResolve(*this, outcome->errorDescription);
}

namespace {

struct PosterState {
    std::mutex mutex;
    MainThreadPoster poster;
    std::deque<std::function<void()>> waiting;
};

PosterState &posterState() {
    static auto *state = new PosterState;  // never destroyed: backends may post during exit
    return *state;
}

struct BackendState {
    std::mutex mutex;
    std::shared_ptr<Backend> installed;
    std::shared_ptr<Backend> fallback;
};

BackendState &backendState() {
    static BackendState state;
    return state;
}

}  // namespace

void setMainThreadPoster(MainThreadPoster poster) {
    auto &state = posterState();
    std::deque<std::function<void()>> waiting;
    {
        std::lock_guard lock(state.mutex);
        state.poster = poster;
        if (poster) waiting.swap(state.waiting);
    }
    for (auto &work : waiting) poster(std::move(work));
}

void postToMainThread(std::function<void()> work) {
    auto &state = posterState();
    MainThreadPoster poster;
    {
        std::lock_guard lock(state.mutex);
        if (!state.poster) {
            state.waiting.push_back(std::move(work));
            return;
        }
        poster = state.poster;
    }
    poster(std::move(work));
}

void setBackend(std::shared_ptr<Backend> backend) {
    auto &state = backendState();
    std::lock_guard lock(state.mutex);
    state.installed = std::move(backend);
}

std::shared_ptr<Backend> currentBackend() {
    auto &state = backendState();
    std::lock_guard lock(state.mutex);
    if (state.installed) return state.installed;
    if (!state.fallback) state.fallback = std::make_shared<AvahiBackend>();
    return state.fallback;
}

}  // namespace vdz::dnssd
