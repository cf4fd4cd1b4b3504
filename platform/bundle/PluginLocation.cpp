#include "platform/bundle/PluginLocation.h"

#include <system_error>

namespace vdz::bundle {

std::optional<std::filesystem::path> programFolder() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return std::nullopt;
    return self.parent_path();
}

std::optional<std::filesystem::path> defaultPluginBundle() {
    auto folder = programFolder();
    if (!folder) return std::nullopt;
    // Relative to the program, so that an installed tree works wherever it was put (a prefix,
    // a DESTDIR, an unpacked package).
    for (const char *relative : {VDZ_INSTALLED_BUNDLE_FROM_BIN, "../VuruzoDoz.plugin"}) {
        auto candidate = (*folder / relative).lexically_normal();
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate / "Contents" / "Info.plist", ec)) return candidate;
    }
    return std::nullopt;
}

}  // namespace vdz::bundle
