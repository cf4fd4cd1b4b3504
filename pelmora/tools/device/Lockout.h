#pragma once
// Password guessing, held back as devices do it: a few wrong passwords from one address lock
// that address out for a while, and each lock that follows lasts twice as long as the one
// before, up to a day. A right password while not locked forgives the earlier wrong ones.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace pelmora::device {

class Lockout {
public:
    using Clock = std::chrono::steady_clock;

    // `allowed` wrong passwords in a row lock the address for `firstLock`.
    explicit Lockout(std::chrono::seconds firstLock = std::chrono::seconds(60), unsigned allowed = 3)
        : firstLock_(firstLock), allowed_(allowed) {}

    // Seconds the address is still locked for; 0 when it may try a password.
    int64_t lockedFor(const std::string &address, Clock::time_point now = Clock::now());

    // A password checked for the address. A wrong one that locks the address logs one line
    // and answers the lock's length in seconds (0 when it did not lock).
    int64_t record(const std::string &address, bool right, Clock::time_point now = Clock::now());

private:
    struct Peer {
        unsigned wrong = 0;  // wrong passwords since the last lock ended or a right one
        unsigned locks = 0;  // how many times it was locked; its next lock is longer
        Clock::time_point until{};
    };
    std::chrono::seconds firstLock_;
    unsigned allowed_;
    std::mutex mutex_;
    std::map<std::string, Peer> peers_;
};

}  // namespace pelmora::device
