#include "common/UtilityService.h"

#include <algorithm>
#include <vector>

#include "common/UtilityFunctions.h"
#include "platform/system/System.h"
#include "platform/system/SystemInterface.h"
#include "platform/text/TextEncoding.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

using vdz::system::SystemInterface;

std::optional<std::string> UtilityService::stringFromUnicodeBuf_ofLength(const uint16_t *buffer, int32_t size) {
    if (!buffer || size <= 0) return std::nullopt;
    // The units are little-endian whatever the machine's order.
    std::string text;
    if (vdz::text::readUTF16LEField(reinterpret_cast<const uint8_t *>(buffer), static_cast<size_t>(size), text) !=
            vdz::text::FieldStatus::Ok ||
        text.empty())
        return std::nullopt;
    return text;
}

// The process's cached answer lives in the real system (HostSystem).
int32_t UtilityService::isSandboxed() { return SystemInterface::current().isSandboxed(); }

// The identity query of the original platform becomes a look-up of the group "admin" in the
// system's group database; its members are those the database lists and the accounts whose
// primary group it is. The log lines stay those of the identity query.
bool UtilityService::checkIfAdminUser(const std::optional<std::string> &name) {
    if (!name) return false;
    SystemInterface &system = SystemInterface::current();
    auto groups = system.groups();
    auto admin = std::find_if(groups.entries.begin(), groups.entries.end(), [](const auto &g) { return g.name == "admin"; });
    if (admin == groups.entries.end()) {
        if (groups.readError) vdz::system::log("UtilityService - CSIdentityQueryExecute failed.");
        return false;
    }
    std::vector<std::string> members = admin->members;
    for (const auto &account : system.accounts())
        if (account.gid == admin->gid) members.push_back(account.name);
    for (const auto &member : members)
        if (!member.empty() && member == *name) return true;
    return false;
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
