// The help viewer's preferences clean-up of UtilityService.
#include <filesystem>

#include "common/UtilityService.h"
#include "platform/plist/Plist.h"
#include "platform/system/System.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

namespace fs = std::filesystem;
namespace plist = vdz::plist;

// A registration that points into a localized resource folder makes the help viewer keep
// showing the pages of the language it was first registered with; dropping it lets the next
// registration start afresh. Our own viewer keeps no such file; the file is edited when a
// help viewer of that kind left one in the home folder.
void UtilityService::removeHelpCacheForBundleID(const std::optional<std::string> &identifier) {
    auto home = vdz::system::homeDirectory();
    if (!identifier || !home) return;
    const fs::path path = fs::path(*home) / "Library" / "Preferences" / "com.apple.help.plist";
    std::error_code ec;
    if (!fs::exists(path, ec)) return;

    auto document = plist::Document::readFile(path);
    if (!document || plist_get_node_type(document->root()) != PLIST_DICT) return;
    plist_t root = document->root();
    plist_t books = plist::dictItem(root, "RegisteredBooks");
    plist_t records = plist::dictItem(books, *identifier);
    if (!records) return;
    // Without a first record that has a url there is nothing to tell where it points.
    if (plist_get_node_type(records) != PLIST_ARRAY || plist_array_get_size(records) == 0) return;
    auto url = plist::stringValue(plist::dictItem(plist_array_get_item(records, 0), "url"));
    if (!url || url->find(".lproj") == std::string::npos) return;

    plist::removeDictItem(books, *identifier);
    plist::removeFirstString(plist::dictItem(root, "RegistrationOrder"), *identifier);
    bool valid = plist::isValidForXML(root);
    if (!valid) vdz::system::log("Illegal Property List.");
    // Such a list has no XML form: serialising it fails, and a failed serialisation writes
    // nothing, so the file keeps what it had rather than becoming one no reader accepts.
    if (!valid) return;
    auto xml = document->toXML();
    if (!xml) return;
    plist::writeFileAtomically(path, *xml);
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
