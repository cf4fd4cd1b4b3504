// The plain system queries.
#include <cstring>

#include "common/UtilityFunctions.h"
#include "platform/system/SystemInterface.h"

using vdz::system::SystemInterface;

// The process's cached answer lives in the real system (HostSystem).
extern "C" int32_t getOSMinorVersion(void) { return SystemInterface::current().minorVersion(); }

// The size is in bytes, the result in 16-bit units before the first zero unit. The units 0x41,
// 0x42, 0 give 2 with size 6, but -1 with size 4, where the zero lies outside. An odd last byte is
// ignored.
extern "C" int32_t unicharLength(const uint16_t *buffer, int32_t size) {
    if (!buffer || size <= 0) return -1;
    int32_t units = size / 2;
    for (int32_t i = 0; i < units; ++i)
        if (buffer[i] == 0) return i;
    return -1;
}

// Membership counts in two ways: the group is the account's primary one, or its member list names
// the user. An unknown user gives 0 even if a list names it.
extern "C" int32_t CheckUserGroups(const char *user, const char *group) {
    if (!user || !group) return 0;
    SystemInterface &system = SystemInterface::current();
    auto account = system.accountNamed(user);
    if (!account) return 0;
    int32_t result = 0;
    for (const auto &entry : system.groups().entries) {
        if (entry.name != group) continue;
        if (entry.gid == account->gid) return 1;
        for (const auto &member : entry.members)
            if (member == user) result = 1;
    }
    return result;
}

extern "C" int32_t IsUserAdmin(void) {
    char name[1024];
    std::memset(name, 0, sizeof name);
    auto account = SystemInterface::current().currentAccount();
    if (!account) return 0;
    // Copying at most 1023 bytes into the zeroed buffer keeps the last byte as terminator.
    std::strncpy(name, account->name.c_str(), sizeof name - 1);
    return CheckUserGroups(name, "admin");
}
