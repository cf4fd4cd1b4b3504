#pragma once
// Finding a fax device by its announcement on the local network (DNS-SD through the Avahi
// daemon): the service type the device announces is ours, so only fax devices answer.
#include <cstdint>
#include <optional>
#include <string>

namespace vdz::setup {

inline constexpr const char *kDeviceServiceType = "_vuruzodoz._tcp";

struct FoundDevice {
    std::string name, host;  // host: a numeric address
    uint16_t port = 0;
};

// The device announced under `name`, or the only one announced when no name is given.
// Nothing, with `error` saying why and what to do, when none, or several and no name, answer
// within the time-out.
std::optional<FoundDevice> discoverDevice(const std::optional<std::string> &name, int timeoutMs, std::string *error);

}  // namespace vdz::setup
