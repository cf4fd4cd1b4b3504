#include "platform/dnssd/SocketAddress.h"

#include <net/if.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace vdz::dnssd {

bool appendInterfaceName(char *text, size_t capacity, uint32_t scopeId) {
    if (!text || capacity == 0 || scopeId == 0) return false;
    char interfaceName[IF_NAMESIZE];
    std::memset(interfaceName, 0, sizeof interfaceName);
    if (!if_indextoname(scopeId, interfaceName)) return false;
    size_t addressLength = strnlen(text, capacity);
    if (addressLength == capacity) return false;  // not terminated: nothing sound to add to
    if (addressLength + 1 + std::strlen(interfaceName) > capacity - 1) return false;
    // The address is copied out first: it is both a source and the destination.
    std::string address(text, addressLength);
    std::snprintf(text, capacity, "%s%%%s", address.c_str(), interfaceName);
    return true;
}

}  // namespace vdz::dnssd
