/*
 * Makes resolvers that only record what they were asked and wait for a test to supply the outcome.
 * The backend remembers the services it made, so a test can reach the one its code is using. An
 * answer given to that service goes through the base class's report calls, which carry it to the
 * main thread. Socket addresses for such answers can be built from text here.
 */
#include "platform/dnssd/ScriptedBackend.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cstring>

namespace vdz::dnssd {

std::shared_ptr<NetService> ScriptedBackend::makeService(const std::string &domain, const std::string &type,
                                                         const std::string &name) {
    auto service = std::make_shared<ScriptedNetService>(domain, type, name);
    std::lock_guard lock(mutex_);
    // Kept as a weak reference, so the list never prolongs a service's life.
    services_.push_back(service);
    return service;
}

std::vector<std::weak_ptr<ScriptedNetService>> ScriptedBackend::services() const {
    std::lock_guard lock(mutex_);
    return services_;
}

std::shared_ptr<ScriptedNetService> ScriptedBackend::lastService() const {
    std::lock_guard lock(mutex_);
    return services_.empty() ? nullptr : services_.back().lock();
}

int ScriptedNetService::resolutionsStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

double ScriptedNetService::timeout() const {
    std::lock_guard lock(mutex_);
    return timeout_;
}

bool ScriptedNetService::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void ScriptedNetService::answerAddresses(std::vector<sockaddr_storage> addresses) {
    reportResolved(std::move(addresses));
}

void ScriptedNetService::answerFailure(std::string errorDescription) { reportFailure(std::move(errorDescription)); }

void ScriptedNetService::expire() { reportFailure("Timed out"); }

// No timer starts here: the attempt stays open until an answer, expire() or a stop. Clearing
// cancelled_ makes it describe the newest attempt only.
void ScriptedNetService::startResolving(double seconds) {
    std::lock_guard lock(mutex_);
    ++started_;
    timeout_ = seconds;
    cancelled_ = false;
}

void ScriptedNetService::cancelResolving() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
}

sockaddr_storage scriptedAddress(const std::string &text) {
    sockaddr_storage storage;
    std::memset(&storage, 0, sizeof storage);
    auto *in = reinterpret_cast<sockaddr_in *>(&storage);
    if (inet_pton(AF_INET, text.c_str(), &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        return storage;
    }
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    // The scope is split off because inet_pton does not take one: "fe80::1%2" gives address
    // "fe80::1" and scope id 2. The port stays 0.
    std::string address = text, scope;
    if (auto percent = text.find('%'); percent != std::string::npos) {
        address = text.substr(0, percent);
        scope = text.substr(percent + 1);
    }
    if (inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        if (!scope.empty() && scope.find_first_not_of("0123456789") == std::string::npos)
            in6->sin6_scope_id = static_cast<uint32_t>(std::stoul(scope));
        else if (!scope.empty())
            in6->sin6_scope_id = if_nametoindex(scope.c_str());
        return storage;
    }
    // Both parses have failed, so the storage is cleared again; copying one byte less than
    // sun_path holds leaves its last byte as the terminating zero.
    std::memset(&storage, 0, sizeof storage);
    auto *un = reinterpret_cast<sockaddr_un *>(&storage);
    un->sun_family = AF_UNIX;
    std::strncpy(un->sun_path, text.c_str(), sizeof un->sun_path - 1);
    return storage;
}

}  // namespace vdz::dnssd
