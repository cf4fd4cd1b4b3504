// The help functions: the plug-in's help book registered with the help viewer, and its pages
// opened by book name.
#include <filesystem>

#include "common/UtilityFunctions.h"
#include "platform/bundle/Bundle.h"
#include "platform/help/HelpViewer.h"
#include "platform/plist/Plist.h"

namespace {
const char *const kHelpBookNameKey = "CFBundleHelpBookName";

bool isASCII(const std::string &text) {
    for (unsigned char c : text)
        if (c > 0x7F) return false;
    return true;
}
}  // namespace

void RegisterHelpBook(const std::shared_ptr<vdz::bundle::Bundle> &bundle) {
    if (!bundle) return;
    const std::filesystem::path &location = bundle->bundlePath();
    if (location.empty()) return;
    // The file-system reference of the original platform exists only for an existing item.
    std::error_code ec;
    if (!std::filesystem::exists(location, ec)) return;
    vdz::help::registerHelpBook(location);
}

void GotoHelpPage(const std::shared_ptr<vdz::bundle::Bundle> &bundle, const std::optional<std::string> &pagePath,
                  const std::optional<std::string> &anchor) {
    if (!bundle) return;
    auto bookName = bundle->localizedInfoString(kHelpBookNameKey);
    if (!bookName) return;
    vdz::help::gotoPage(bookName, pagePath, anchor);
}

void GotoHelpPage2_106(ppd_file_t *ppd, const std::optional<std::string> &attributeName,
                       const std::shared_ptr<vdz::bundle::Bundle> &bundle, const std::optional<std::string> &folder,
                       const std::optional<std::string> &page, const std::optional<std::string> &anchor) {
    if (!bundle || !page) return;
    std::string pagePath;
    std::optional<std::string> value;
    if (ppd && attributeName) value = CopyPPDAttribute(ppd, attributeName->c_str());
    // An empty value names no folder: it would give the page at the top of the book instead of
    // the one in the default folder.
    if (value && !value->empty()) {
        pagePath = *value + "/" + *page;
    } else {
        if (!folder) return;
        pagePath = *folder + "/" + *page;
    }
    plist_t info = bundle->infoDictionary();
    if (!info) return;
    auto bookName = vdz::plist::stringValue(vdz::plist::dictItem(info, kHelpBookNameKey));
    if (!bookName) return;
    vdz::help::gotoPage(bookName, pagePath, anchor);
}

void GotoHelpPage2_105(ppd_file_t *ppd, const std::optional<std::string> &attributeName,
                       const std::shared_ptr<vdz::bundle::Bundle> &bundle, const std::optional<std::string> &pagePath,
                       const std::optional<std::string> &anchor) {
    if (!bundle) return;
    // A value that is there but is not text is still the book name, and opens nothing.
    auto infoValue = [&](const std::string &key, bool &present) {
        auto text = bundle->localizedInfoString(key);
        present = text || bundle->objectForInfoDictionaryKey(key);
        return text;
    };
    std::optional<std::string> bookName;
    bool found = false;
    if (ppd && attributeName) {
        // The attribute's value is a key of the information list, read as ASCII text.
        if (auto key = CopyPPDAttribute(ppd, attributeName->c_str()); key && isASCII(*key))
            bookName = infoValue(*key, found);
    }
    if (!found) {
        bool named = false;
        auto helpName = infoValue(kHelpBookNameKey, named);
        if (!helpName) return;
        bookName = infoValue(*helpName, found);
        if (!found) bookName = helpName;
    }
    if (!bookName) return;
    vdz::help::gotoPage(bookName, pagePath, anchor);
}
