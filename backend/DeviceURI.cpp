/*
 * Checks a queue's device URI and splits it into host, port, fingerprint and time-out, stopping at
 * the first part it refuses. httpSeparateURI takes the URI apart, and the query is then read by
 * hand from the resource. The setup program's deviceURI writes this form, so the two must agree.
 */
#include "backend/DeviceURI.h"

#include <cups/http.h>

#include <string>
#include <string_view>

#include "pelmora/core/Certificate.h"
#include "pelmora/core/DeviceSettings.h"

namespace vdz::backend {
namespace {

// Here a null error is allowed, for callers that need only a yes or no.
std::optional<DeviceURI> refuse(std::string *error, const std::string &why) {
    if (error) *error = why;
    return std::nullopt;
}

}  // namespace

std::optional<DeviceURI> parseDeviceURI(const std::string &uri, std::string *error) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host, sizeof host,
                        &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
        return refuse(error, "it is not a URI");
    if (std::string_view(scheme) != "vuruzodoz") return refuse(error, "its scheme is not vuruzodoz");
    if (user[0]) return refuse(error, "it must not carry a user name");
    DeviceURI result;
    result.host = host;
    if (!pelmora::DeviceSettings::isNumericAddress(result.host))
        return refuse(error, "its host must be a numeric address");
    // The scheme has no default port, so a URI without one answers 0.
    if (port < 1 || port > 65535) return refuse(error, "it gives no port");
    result.port = static_cast<uint16_t>(port);
    std::string_view path(resource);
    const std::string_view key = "fingerprint=";
    auto query = path.find('?');
    if (query == std::string_view::npos) return refuse(error, "it gives no fingerprint=SHA256:...");
    std::string_view rest = path.substr(query + 1);
    std::optional<std::string> fingerprint;
    const std::string_view timeoutKey = "timeout=";
    // Takes one item per pass: "fingerprint=X&timeout=30" gives "fingerprint=X", then
    // "timeout=30", then an empty rest. Items with other keys are skipped.
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view item = rest.substr(0, amp);
        // The last fingerprint= counts, and one that does not normalize leaves the value empty, to
        // be refused after the loop.
        if (item.rfind(key, 0) == 0) fingerprint = pelmora::normalizeFingerprint(item.substr(key.size()));
        if (item.rfind(timeoutKey, 0) == 0) {
            std::string_view v = item.substr(timeoutKey.size());
            int seconds = 0;
            // The length and digit tests come before stoi, so it cannot throw: "30" becomes 30000
            // ms, while "0", "121" and "5s" are refused.
            if (v.empty() || v.size() > 3 || v.find_first_not_of("0123456789") != std::string_view::npos ||
                (seconds = std::stoi(std::string(v))) < 1 || seconds > 120)
                return refuse(error, "its timeout= is not 1 to 120 seconds");
            result.timeoutMs = seconds * 1000;
        }
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    }
    if (!fingerprint) return refuse(error, "it gives no valid fingerprint=SHA256:...");
    result.fingerprint = *fingerprint;
    return result;
}

}  // namespace vdz::backend
