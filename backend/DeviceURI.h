#pragma once
// The queue's device URI: vuruzodoz://ADDRESS:PORT/?fingerprint=SHA256:... with a numeric
// address (an IPv6 address in brackets), as the library's device settings take it.
#include <cstdint>
#include <optional>
#include <string>

namespace vdz::backend {

struct DeviceURI {
    std::string host;
    uint16_t port = 0;
    std::string fingerprint;  // canonical "SHA256:..." form
};

std::optional<DeviceURI> parseDeviceURI(const std::string &uri, std::string *error);

}  // namespace vdz::backend
