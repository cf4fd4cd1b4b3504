// The printer address of the panel: from the queue's device URI, directly for the network
// schemes, through a DNS-SD resolution for service-discovered queues.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "VuruzoDozPDE/Sources/VuruzoDozPDEInterface.h"
#include "common/UtilityFunctions.h"
#include "pelmora/Pelmora.h"
#include "platform/dnssd/NetService.h"
#include "platform/dnssd/SocketAddress.h"
#include "platform/host/PrintSystem.h"
#include "platform/system/System.h"
#include "platform/text/TextEncoding.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

namespace {

constexpr double kBonjourResolveTimeout = 5.0;
constexpr size_t kHostNameBufferSize = 4096;
constexpr size_t kResultBufferSize = 4096;
constexpr size_t kBonjourAddressBufferSize = 46;
constexpr socklen_t kIPv4TextSize = 16;

struct DeviceURI {
    std::string scheme;
    std::optional<std::string> host;  // as written in the URI, escapes kept
};

bool isSchemeCharacter(unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }

// Scheme and host part of a URI. Nothing for a text that is no URI: no scheme, or characters
// that a URI never holds unescaped. A bracketed host (an IPv6 literal) is given without its
// brackets; an unclosed bracket leaves the URI without a host.
std::optional<DeviceURI> parseDeviceURI(const std::string &text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7F) return std::nullopt;
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    for (size_t i = 0; i < colon; ++i)
        if (!isSchemeCharacter(static_cast<unsigned char>(text[i]))) return std::nullopt;
    DeviceURI uri;
    uri.scheme = text.substr(0, colon);
    if (text.compare(colon + 1, 2, "//") != 0) return uri;
    size_t start = colon + 3;
    size_t end = text.find_first_of("/?#", start);
    std::string authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    std::string host;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return uri;
        host = authority.substr(1, close - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (!host.empty()) uri.host = std::move(host);
    return uri;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Nothing when an escape is malformed or the bytes are not UTF-8. An escaped zero byte does
// not decode either: resolvers take the name as C text, which would end there and name
// another service or host.
std::optional<std::string> percentDecodedUTF8(const std::string &text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (!vdz::text::isValidUTF8(decoded)) return std::nullopt;
    return decoded;
}

bool equalsIgnoringCase(const std::string &a, const char *b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::vector<std::string> splitAtDots(const std::string &text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        if (dot == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

}  // namespace

void VuruzoDozPdeInterface::resolveTargetDevice() {
    if (!pdePluginCallbackObject) return;
    std::optional<std::string> deviceURI;
    vdz::host::PMPrinterCopyDeviceURI(pdePluginCallbackObject->PMPrinter(), &deviceURI);
    // A queue of our own backend names its device and pins its certificate: the address book
    // of the device tab is that device's, with no setup of its own. Any other queue leaves
    // the device set up for the address book.
    PelmDevice_SetPrinterDeviceURI(deviceURI ? deviceURI->c_str() : nullptr);
    if (!deviceURI) return;
    auto uri = parseDeviceURI(*deviceURI);
    if (!uri) return;

    if (equalsIgnoringCase(uri->scheme, "mdns") || equalsIgnoringCase(uri->scheme, "dnssd")) {
        if (!uri->host) return;
        auto host = percentDecodedUTF8(*uri->host);
        if (!host) return;
        auto pieces = splitAtDots(*host);
        if (pieces.size() <= 4) return;
        // The outcome is heard only while this controller lives; without an owner there is
        // nobody to hear it.
        auto owner = weak_from_this().lock();
        if (!owner) return;
        std::shared_ptr<vdz::dnssd::NetServiceDelegate> delegate =
            std::static_pointer_cast<VuruzoDozPdeInterface>(owner);
        auto service =
            vdz::dnssd::NetService::initWithDomain_type_name("local.", pieces[1] + "." + pieces[2] + ".", pieces[0]);
        service->setDelegate(delegate);
        service->resolveWithTimeout(kBonjourResolveTimeout);
    } else if (equalsIgnoringCase(uri->scheme, "lpd") || equalsIgnoringCase(uri->scheme, "ipp") ||
               equalsIgnoringCase(uri->scheme, "socket") || equalsIgnoringCase(uri->scheme, "vuruzodoz")) {
        if (!uri->host) return;
        // The host part as the URI escapes it: a zone of a link-local address comes as
        // "%25zone", which no resolver reads.
        auto host = percentDecodedUTF8(*uri->host);
        if (!host) return;
        // A longer name cannot be held with its terminating zero, and a cut one would name
        // another host.
        if (host->size() > kHostNameBufferSize - 1) return;
        char hostName[kHostNameBufferSize];
        std::memset(hostName, 0, sizeof hostName);
        std::memcpy(hostName, host->data(), host->size());
        char result[kResultBufferSize];
        std::memset(result, 0, sizeof result);
        if (CopyResolvedIPAddress(hostName, result, static_cast<int32_t>(sizeof result)) != 0) return;
        std::string text(result, strnlen(result, sizeof result));
        if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return;
        printerAddress = std::move(text);
    } else if (equalsIgnoringCase(uri->scheme, "usb")) {
        printerAddress = std::string();
    }
}

void VuruzoDozPdeInterface::netServiceDidResolveAddress(vdz::dnssd::NetService &sender) {
    for (const sockaddr_storage &address : sender.addresses()) {
        char text[kBonjourAddressBufferSize];
        std::memset(text, 0, sizeof text);
        if (address.ss_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(&address);
            if (inet_ntop(AF_INET, &in->sin_addr, text, kIPv4TextSize)) printerAddress = std::string(text);
            break;
        }
        if (address.ss_family == AF_INET6) {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&address);
            if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) {
                if (vdz::dnssd::isLinkLocal(in6->sin6_addr))
                    vdz::dnssd::appendInterfaceName(text, sizeof text, in6->sin6_scope_id);
                printerAddress = std::string(text);
            }
            break;
        }
    }
    sender.stop();
}

void VuruzoDozPdeInterface::netService_didNotResolve(vdz::dnssd::NetService &sender, const std::string &) {
    vdz::system::log("Failed to resolve the Bonjour service " + sender.name());
    sender.stop();
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
