// The plain system queries.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>

#include "common/UtilityFunctions.h"
#include "platform/system/System.h"

namespace {
// Not yet asked while -1.
int32_t minorVersion = -1;
}  // namespace

extern "C" int32_t getOSMinorVersion(void) {
    if (minorVersion == -1) {
        int32_t answer = -1;
        if (vdz::system::Gestalt(vdz::system::gestaltSystemVersionMinor, &answer) == vdz::system::noErr)
            minorVersion = answer;
    }
    return minorVersion;
}

extern "C" int32_t unicharLength(const uint16_t *buffer, int32_t size) {
    if (!buffer || size <= 0) return -1;
    int32_t units = size / 2;
    for (int32_t i = 0; i < units; ++i)
        if (buffer[i] == 0) return i;
    return -1;
}

extern "C" int32_t CheckUserGroups(const char *user, const char *group) {
    if (!user || !group) return 0;
    passwd *account = getpwnam(user);
    if (!account) return 0;
    gid_t primary = account->pw_gid;
    int32_t result = 0;
    setgrent();
    for (;;) {
        ::group *entry = getgrent();
        if (!entry) break;
        if (!entry->gr_name || std::strcmp(entry->gr_name, group) != 0) continue;
        if (entry->gr_gid == primary) {
            endgrent();
            return 1;
        }
        for (char **member = entry->gr_mem; member && *member; ++member) {
            if (std::strcmp(*member, user) == 0) result = 1;
        }
    }
    endgrent();
    return result;
}

extern "C" int32_t IsUserAdmin(void) {
    char name[1024];
    std::memset(name, 0, sizeof name);
    passwd *account = getpwuid(getuid());
    if (!account || !account->pw_name) return 0;
    std::strncpy(name, account->pw_name, sizeof name - 1);
    return CheckUserGroups(name, "admin");
}
