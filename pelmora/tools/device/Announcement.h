#pragma once
// The device's announcement on the local network: a DNS-SD service of our own type through the
// Avahi daemon, so that vuruzodoz-setup --discover finds fax devices and nothing else.
#include <cstdint>
#include <memory>
#include <string>

namespace pelmora::device {

inline constexpr const char *kServiceType = "_vuruzodoz._tcp";

class Announcement {
public:
    // Starts announcing `name` at `port`; false, with `error` saying why, when the daemon
    // cannot be reached. The name given may be changed by the daemon when another device
    // holds it ("Office Fax #2"); `name()` says the one in use once it is established.
    static std::unique_ptr<Announcement> start(const std::string &name, uint16_t port, std::string *error);
    ~Announcement();
    Announcement(const Announcement &) = delete;
    Announcement &operator=(const Announcement &) = delete;

    // Waits until the daemon has established the service (or failed); the name announced, or
    // empty with `error` set.
    std::string waitEstablished(int timeoutMs, std::string *error);

    struct State;

private:
    Announcement() = default;
    std::unique_ptr<State> state_;
};

// Announces the device and says so in one line ("pelmora-device: announced as NAME"); a
// daemon that cannot be reached is a warning, and the device serves unannounced.
std::unique_ptr<Announcement> announce(const std::string &name, uint16_t port);

}  // namespace pelmora::device
