#include "pelmora/tools/device/Lockout.h"

#include <algorithm>
#include <cstdio>

namespace pelmora::device {
namespace {

int64_t secondsUntil(Lockout::Clock::time_point until, Lockout::Clock::time_point now) {
    if (until <= now) return 0;
    // Rounded up: a lock of less than a second left is still a lock.
    return std::chrono::ceil<std::chrono::seconds>(until - now).count();
}

}  // namespace

int64_t Lockout::lockedFor(const std::string &address, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = peers_.find(address);
    return it == peers_.end() ? 0 : secondsUntil(it->second.until, now);
}

int64_t Lockout::record(const std::string &address, bool right, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    Peer &peer = peers_[address];
    if (right) {
        // The lock history stays: an address that guessed before is locked longer next time.
        peer.wrong = 0;
        if (peer.locks == 0) peers_.erase(address);
        return 0;
    }
    if (++peer.wrong < allowed_) return 0;
    peer.wrong = 0;
    const unsigned doublings = std::min(peer.locks, 20u);
    ++peer.locks;
    const auto length = std::min<std::chrono::seconds>(firstLock_ * (int64_t{1} << doublings), std::chrono::hours(24));
    peer.until = now + length;
    std::fprintf(stderr, "pelmora-device: %u wrong passwords from %s: locked for %lld s (lock %u)\n", allowed_,
                 address.c_str(), static_cast<long long>(length.count()), peer.locks);
    // Bounded: addresses whose lock is long over and that have no guesses pending are forgotten
    // first, so that a flood of addresses cannot fill the memory.
    if (peers_.size() > 4096)
        for (auto it = peers_.begin(); it != peers_.end();)
            it = it->second.until < now - std::chrono::hours(24) && it->second.wrong == 0 ? peers_.erase(it) : std::next(it);
    return length.count();
}

}  // namespace pelmora::device
