#pragma once
// Small pieces of turning socket addresses into text that the resolvers and the plug-in share.
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

namespace vdz::dnssd {

// fe80::/10: the first byte 0xFE and the top two bits of the second byte 1 and 0.
inline bool isLinkLocal(const in6_addr &address) {
    return address.s6_addr[0] == 0xFE && (address.s6_addr[1] & 0xC0) == 0x80;
}

// Appends "%" and the name of the interface `scopeId` names to the zero-terminated address
// text in `text` (a buffer of `capacity` bytes), when there is such an interface and the whole
// fits with its terminating zero. Otherwise the text stays as it is. Answers whether it
// appended.
bool appendInterfaceName(char *text, size_t capacity, uint32_t scopeId);

}  // namespace vdz::dnssd
