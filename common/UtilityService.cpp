#include "common/UtilityService.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/UtilityFunctions.h"
#include "platform/system/System.h"
#include "platform/text/TextEncoding.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

namespace {
// Not yet asked while -1.
int32_t isSandbox = -1;
}  // namespace

std::optional<std::string> UtilityService::stringFromUnicodeBuf_ofLength(const uint16_t *buffer, int32_t size) {
    if (!buffer || size <= 0) return std::nullopt;
    int32_t n = unicharLength(buffer, size);
    if (n <= 0) return std::nullopt;
    // The units are little-endian whatever the machine's order.
    const auto *bytes = reinterpret_cast<const uint8_t *>(buffer);
    std::u16string units;
    units.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) units.push_back(static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return vdz::text::utf16ToUtf8(units);
}

int32_t UtilityService::isSandboxed() {
    if (isSandbox != -1) return isSandbox;
    isSandbox = 0;
    auto home = vdz::system::homeDirectory();
    if (home && home->find("Containers") != std::string::npos) isSandbox = 1;
    return isSandbox;
}

// The identity query of the original platform becomes a look-up of the group "admin" in the
// system's group database; its members are those the database lists and the accounts whose
// primary group it is. The log lines stay those of the identity query.
bool UtilityService::checkIfAdminUser(const std::optional<std::string> &name) {
    if (!name) return false;
    errno = 0;
    setgrent();
    ::group *found = nullptr;
    gid_t adminGid = 0;
    std::vector<std::string> members;
    for (;;) {
        errno = 0;
        ::group *entry = getgrent();
        if (!entry) break;
        if (entry->gr_name && std::strcmp(entry->gr_name, "admin") == 0) {
            found = entry;
            adminGid = entry->gr_gid;
            for (char **m = entry->gr_mem; m && *m; ++m) members.emplace_back(*m);
            break;
        }
    }
    int readError = found ? 0 : errno;
    endgrent();
    if (!found) {
        if (readError != 0 && readError != ENOENT) {
            vdz::system::log("UtilityService - CSIdentityQueryExecute failed.");
        }
        return false;
    }
    setpwent();
    for (;;) {
        passwd *account = getpwent();
        if (!account) break;
        if (account->pw_gid == adminGid && account->pw_name) members.emplace_back(account->pw_name);
    }
    endpwent();
    for (const auto &member : members)
        if (!member.empty() && member == *name) return true;
    return false;
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
