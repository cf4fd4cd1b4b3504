#pragma once
// A plug-in bundle folder:
//   NAME.plugin/Contents/Info.plist                       information list (XML property list)
//   NAME.plugin/Contents/Linux/<CFBundleExecutable>       the shared object
//   NAME.plugin/Contents/Resources/<lang>.lproj/T.strings strings table T for a language
//   NAME.plugin/Contents/Resources/Layouts/<name>.json    named layouts
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/Plist.h"

namespace vdz::bundle {

class Bundle : public std::enable_shared_from_this<Bundle> {
public:
    // Opens the folder and reads its information list. Nothing, with `error` saying why, when
    // the folder or its information list is missing or does not parse.
    static std::shared_ptr<Bundle> open(const std::filesystem::path &folder, std::string *error = nullptr);

    // A bundle opened in this process, found by its identifier.
    static std::shared_ptr<Bundle> bundleWithIdentifier(const std::string &identifier);

    std::optional<std::string> bundleIdentifier() const;
    const std::filesystem::path &bundlePath() const { return path_; }
    std::filesystem::path resourcePath() const { return path_ / "Contents" / "Resources"; }
    // The shared object named by CFBundleExecutable; nothing when the key is missing.
    std::optional<std::filesystem::path> executablePath() const;

    // The information list as stored, and one value of it (borrowed nodes, live as long as the
    // bundle).
    plist_t infoDictionary() const { return info_.root(); }
    plist_t objectForInfoDictionaryKey(const std::string &key) const;
    // A text value of the information list, localized through the InfoPlist table of the
    // chosen localization.
    std::optional<std::string> localizedInfoString(const std::string &key) const;

    // The translation of `key` from strings table `table` (the default table "Localizable"
    // when none) of the bundle's chosen localization (the first of localizations()). A key
    // that table lacks, or a table that localization lacks, gives `value` when given and not
    // empty, else the key itself; no other language's copy of the table is searched.
    std::string localizedStringForKey_value_table(const std::string &key, const std::optional<std::string> &value,
                                                  const std::optional<std::string> &table) const;

    // The bundle's localizations for the user, best first; the first is the one chosen: the user's (LANGUAGE, LC_ALL, LC_MESSAGES, LANG; each
    // also without its region), then the bundle's development region, then "Base". Only those
    // with a folder in the bundle.
    std::vector<std::string> localizations() const;
    // For tests and the host: replaces the user's languages.
    void setPreferredLanguages(std::vector<std::string> languages);
    // The user's languages as the environment gives them, best first (LANGUAGE, LC_ALL,
    // LC_MESSAGES, LANG; each also without its region), whatever folders a bundle has.
    static std::vector<std::string> userPreferredLanguages();

    // The file and the bytes of a named layout.
    std::filesystem::path pathForLayout(const std::string &name) const;
    std::optional<std::string> layoutData(const std::string &name) const;

private:
    Bundle(std::filesystem::path path, plist::Document info);
    struct Table {
        bool present = false;
        std::map<std::string, std::string> entries;
    };
    const Table &table(const std::string &language, const std::string &name) const;
    // The table `name` of the chosen localization; nothing when that localization lacks it.
    const Table *chosenTable(const std::string &name) const;

    std::filesystem::path path_;
    plist::Document info_;
    std::optional<std::vector<std::string>> preferred_;
    mutable std::mutex mutex_;
    mutable std::map<std::pair<std::string, std::string>, Table> tables_;
    // The language folders of the bundle, read once: every lookup asks for them.
    mutable std::optional<std::vector<std::string>> languageFolders_;
};

}  // namespace vdz::bundle
