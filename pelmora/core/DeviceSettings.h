#pragma once
// The library's settings: which device holds the printer's address book, the certificate it
// was pinned to when it was set up, and how long the library waits for it. No password is
// ever kept here.
#include <cstdint>
#include <string>

#include "pelmora/core/Status.h"

namespace pelmora {

struct DeviceSettings {
    static constexpr int kDefaultTimeoutMs = 5000;
    static constexpr int kMinTimeoutMs = 100, kMaxTimeoutMs = 120000;

    // The device's numeric IPv4 or IPv6 address, as the printer's address is known; no names,
    // whose look-up could outlast every time-out. Empty when no device is set up.
    std::string host;
    uint16_t port = 0;
    std::string fingerprint;  // canonical "SHA256:..." form
    int timeoutMs = kDefaultTimeoutMs;

    bool hasDevice() const { return !host.empty(); }

    // From the settings file; a missing file gives the defaults with no device.
    static Status load(DeviceSettings &settings);
    // Replaces the settings file as a whole (never half-written), private to the user.
    Status save() const;
    // "host:port", with brackets around an IPv6 address.
    std::string address() const;
    static bool isNumericAddress(const std::string &host);
    // Reads "address:port" or "[v6 address]:port".
    static bool parseAddress(const std::string &text, std::string &host, uint16_t &port);
};

}  // namespace pelmora
