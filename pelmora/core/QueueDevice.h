#pragma once
// The device named by a print queue's vuruzodoz:// device URI
// (vuruzodoz://ADDRESS:PORT/?fingerprint=SHA256:..., a numeric address, an IPv6 one in
// brackets). While a program serves such a queue, the library reads that device's address
// book instead of the one of the settings file: the queue's device is the printer the user
// prints to, and the queue already pins its certificate.
#include <optional>
#include <string>
#include <string_view>

#include "pelmora/core/DeviceSettings.h"

namespace pelmora {

// Address, port and fingerprint of the URI; nothing, with `error` saying why, when it is not
// a vuruzodoz:// URI of that form.
std::optional<DeviceSettings> parseQueueDeviceURI(std::string_view uri, std::string *error = nullptr);

// The device of the queue being served, for the whole process; nothing clears it.
void setQueueDevice(std::optional<DeviceSettings> device);
std::optional<DeviceSettings> queueDevice();

}  // namespace pelmora
