#pragma once
// The conversation between the library and the device, over HTTPS:
//
//   GET  /pelmora/v1/status        -> 200 {"readable": true|false}
//   POST /pelmora/v1/address-book  body {"password": "..."}
//                                  -> 200 {"persons": [{"id", "name", "fax"}...],
//                                          "groups": [{"id", "name", "members": [ids]}...]}
//                                  -> 401 wrong password, 503 not readable now,
//                                     423 {"error": "locked", "retryAfter": S} after too many
//                                     wrong passwords from this address (also Retry-After)
//
// The password travels in the body of a POST, never in a URL, so that it is inside TLS and
// stays out of request logs. All texts are UTF-8 JSON.
#include <optional>
#include <string>
#include <string_view>

#include "pelmora/core/Entries.h"
#include "pelmora/core/Status.h"

namespace pelmora {

inline constexpr const char *kStatusPath = "/pelmora/v1/status";
inline constexpr const char *kAddressBookPath = "/pelmora/v1/address-book";
inline constexpr const char *kJsonType = "application/json";
// Far above what 65535 persons take; a longer answer is not a device's.
inline constexpr size_t kMaxAnswerBytes = 32u << 20;

// A text as the JSON writer dumps it, quotes and escapes included, for answers written
// straight out.
void appendJsonText(std::string &out, std::string_view text);

std::string encodeStatus(bool readable);
std::optional<bool> decodeStatus(std::string_view body);

std::string encodeReadRequest(std::string_view password);
std::optional<std::string> decodeReadRequest(std::string_view body);

std::string encodeDeviceBook(const AddressBook &book);
// Checks everything: ids 1 to 65535 and unique, texts within their record fields, groups
// within the device record's member room. PELM_ERR_DEVICE_PROTOCOL otherwise.
Status decodeDeviceBook(std::string_view body, AddressBook &book);

}  // namespace pelmora
