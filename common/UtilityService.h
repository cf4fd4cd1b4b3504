#pragma once
// Class-level services without instances.
#include <cstdint>
#include <optional>
#include <string>

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class UtilityService {
public:
    UtilityService() = delete;

    // Text of a NUL-terminated UTF-16LE field of `size` bytes; nothing for an empty field or one
    // without a NUL unit inside its size.
    static std::optional<std::string> stringFromUnicodeBuf_ofLength(const uint16_t *buffer, int32_t size);
    // 1 when the home folder lies inside an application container; fixed by the first call.
    static int32_t isSandboxed();
    // Drops the bundle's registration from the help viewer's preferences when it points into a
    // localized resource folder.
    static void removeHelpCacheForBundleID(const std::optional<std::string> &identifier);
    static bool checkIfAdminUser(const std::optional<std::string> &name);
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
