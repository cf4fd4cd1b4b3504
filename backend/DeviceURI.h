#pragma once
// The queue's device URI: vuruzodoz://ADDRESS:PORT/?fingerprint=SHA256:...[&timeout=SECONDS]
// with a numeric address (an IPv6 address in brackets), as the library's device settings take
// it. The time-out is how long the backend waits without progress (1 to 120 s, default 30).
#include <cstdint>
#include <optional>
#include <string>

namespace vdz::backend {

struct DeviceURI {
    std::string host;
    uint16_t port = 0;
    std::string fingerprint;  // canonical "SHA256:..." form
    int timeoutMs = 30000;
};

std::optional<DeviceURI> parseDeviceURI(const std::string &uri, std::string *error);

}  // namespace vdz::backend
