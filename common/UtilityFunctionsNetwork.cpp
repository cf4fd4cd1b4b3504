/*
 * Turns a host name or a numeric address into numeric text in the caller's buffer. Text that
 * already parses as IPv4 or IPv6 is copied without a look-up. Anything else goes through
 * getaddrinfo, whose list is walked in its own order, with no preference for a family, until an
 * entry converts.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "common/UtilityFunctions.h"
#include "platform/dnssd/SocketAddress.h"

int32_t CopyResolvedIPAddress(const char *host, char *output, int32_t size) {
    if (!host || !output || size <= 0) return 1;
    const auto capacity = static_cast<size_t>(size);

    // Just the verdict of the parse is used, not these bytes; the array has the size of an IPv6
    // address, the larger of the two.
    unsigned char numeric[sizeof(in6_addr)];
    if (inet_pton(AF_INET, host, numeric) == 1 || inet_pton(AF_INET6, host, numeric) == 1) {
        // A cut address would name another host, and an unterminated one would be read past
        // its end: an address that does not fit is no answer.
        size_t length = std::strlen(host);
        if (length >= capacity) return 1;
        std::memcpy(output, host, length + 1);
        return 0;
    }

    addrinfo *list = nullptr;
    if (getaddrinfo(host, nullptr, nullptr, &list) != 0) {
        std::fputs("CopyResolvedIPAddress - getaddrinfo failed.\n", stderr);
        return 1;
    }
    for (addrinfo *entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET6 && entry->ai_addr) {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(entry->ai_addr);
            if (!inet_ntop(AF_INET6, &in6->sin6_addr, output, static_cast<socklen_t>(size))) continue;
            // A link-local address is usable only together with its interface, which the entry's
            // scope id identifies.
            if (vdz::dnssd::isLinkLocal(in6->sin6_addr))
                vdz::dnssd::appendInterfaceName(output, capacity, in6->sin6_scope_id);
            break;
        }
        if (entry->ai_family == AF_INET && entry->ai_addr) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(entry->ai_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, output, static_cast<socklen_t>(size))) break;
        }
        std::fputs("CopyResolvedIPAddress - inet_ntop-IPv4 error.\n", stderr);
    }
    freeaddrinfo(list);
    return 0;
}
