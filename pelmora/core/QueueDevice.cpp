/*
 * Turns a print queue's device URI into device settings and holds the settings of the queue being
 * served for the whole process. The parser checks scheme and characters first, then splits the
 * text into authority and tail, and takes host and port from the one and the fingerprint from the
 * other. It returns at the first thing it cannot accept, with a reason. Parsing does not store
 * anything: the caller hands the result to the setter, and a mutex guards the shared copy.
 */
#include "pelmora/core/QueueDevice.h"

#include <cctype>
#include <mutex>

#include "pelmora/core/Certificate.h"

namespace pelmora {
namespace {

// Held for each read and write of queueSettings below.
std::mutex queueMutex;
std::optional<DeviceSettings> queueSettings;

std::optional<DeviceSettings> refuse(std::string *error, const char *why) {
    if (error) *error = why;
    return std::nullopt;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Nothing for a malformed escape or an escaped zero byte, which would end the text early.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both hex digits must be there: "%4" at the end of the text is refused, "%41" just fits.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        // For example "%3A" gives 3 * 16 + 10 = 58, a colon.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<DeviceSettings> parseQueueDeviceURI(std::string_view uri, std::string *error) {
    constexpr std::string_view scheme = "vuruzodoz://";
    if (uri.size() < scheme.size()) return refuse(error, "its scheme is not vuruzodoz");
    // Only the URI side is lowered, so the scheme constant must stay in lower case.
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i])
            return refuse(error, "its scheme is not vuruzodoz");
    // Leaves just the visible ASCII characters; anything else has to arrive percent-encoded.
    for (unsigned char c : uri)
        if (c <= 0x20 || c >= 0x7F) return refuse(error, "it is not a URI");
    std::string_view rest = uri.substr(scheme.size());
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (authority.find('@') != std::string_view::npos) return refuse(error, "it must not carry a user name");

    std::string_view host, port;
    // An IPv6 address has colons of its own, so the brackets decide where it ends: "[::1]:9000"
    // gives host "::1" and port "9000".
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return refuse(error, "it is not a URI");
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') return refuse(error, "it is not a URI");
        port = after.empty() ? after : after.substr(1);
    } else {
        size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
    }
    DeviceSettings settings;
    // Decoded before the address test, so that the test sees the very text that is stored.
    auto decodedHost = percentDecoded(host);
    if (!decodedHost || !DeviceSettings::isNumericAddress(*decodedHost))
        return refuse(error, "its host must be a numeric address");
    settings.host = *decodedHost;
    // The scheme has no default port.
    unsigned long number = 0;
    // Five digits at most keep the sum below at 99999 or less, so it cannot overflow before the
    // range test.
    if (port.empty() || port.size() > 5) return refuse(error, "it gives no port");
    for (char c : port) {
        if (c < '0' || c > '9') return refuse(error, "it gives no port");
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    if (number < 1 || number > 65535) return refuse(error, "it gives no port");
    settings.port = static_cast<uint16_t>(number);

    size_t query = tail.find('?');
    if (query == std::string_view::npos) return refuse(error, "it gives no fingerprint=SHA256:...");
    std::string_view items = tail.substr(query + 1);
    items = items.substr(0, items.find('#'));
    std::optional<std::string> fingerprint;
    constexpr std::string_view key = "fingerprint=";
    while (!items.empty()) {
        size_t amp = items.find('&');
        std::string_view item = items.substr(0, amp);
        // Other items are passed over. A later fingerprint item replaces an earlier one, but one
        // with a malformed escape changes nothing.
        if (item.substr(0, key.size()) == key)
            if (auto value = percentDecoded(item.substr(key.size()))) fingerprint = normalizeFingerprint(*value);
        items = amp == std::string_view::npos ? std::string_view() : items.substr(amp + 1);
    }
    if (!fingerprint) return refuse(error, "it gives no valid fingerprint=SHA256:...");
    settings.fingerprint = *fingerprint;
    return settings;
}

// Replaces the whole setting at once; an empty optional is stored like any other value.
void setQueueDevice(std::optional<DeviceSettings> device) {
    std::lock_guard lock(queueMutex);
    queueSettings = std::move(device);
}

// Returns a copy made under the lock, so the caller can use it while another thread sets a new
// device.
std::optional<DeviceSettings> queueDevice() {
    std::lock_guard lock(queueMutex);
    return queueSettings;
}

}  // namespace pelmora
