/*
 * Opens a plug-in folder, keeps its parsed information list, and answers lookups of translated
 * texts and layouts from it. A translated lookup goes through chosenTable(), which takes the first
 * entry of localizations() and has table() load and cache that language's strings file. The caches
 * of a bundle fill on first use under mutex_, which is not recursive, so localizations() and
 * table() lock it themselves and chosenTable() calls them without holding it. A process-wide
 * registry with its own mutex finds opened bundles by identifier.
 */
#include "platform/bundle/Bundle.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/bundle/StringsTable.h"
#include "platform/system/System.h"

namespace vdz::bundle {

namespace fs = std::filesystem;

namespace {

std::mutex &registryMutex() {
    static std::mutex m;
    return m;
}
// Weak pointers, so the registry does not keep a bundle alive; an entry can outlast its bundle and
// then gives null from lock(). The map may be touched only while registryMutex() is held.
std::map<std::string, std::weak_ptr<Bundle>> &registry() {
    static std::map<std::string, std::weak_ptr<Bundle>> r;
    return r;
}

// An empty file gives an empty string; a file that cannot be opened gives nothing.
std::optional<std::string> readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// "de_DE.UTF-8@euro" gives "de_DE" and "de".
// "C", "C.UTF-8" and "POSIX" name no language.
void addLocale(std::vector<std::string> &out, std::string locale) {
    if (auto at = locale.find_first_of(".@"); at != std::string::npos) locale.resize(at);
    if (locale.empty() || locale == "C" || locale == "POSIX") return;
    out.push_back(locale);
    if (auto us = locale.find_first_of("_-"); us != std::string::npos) out.push_back(locale.substr(0, us));
}

std::vector<std::string> userLanguages() {
    std::vector<std::string> out;
    if (const char *list = std::getenv("LANGUAGE"); list && *list) {
        std::stringstream in(list);
        std::string item;
        while (std::getline(in, item, ':')) addLocale(out, item);
    }
    // The first non-empty variable ends the search even when it names no language: LC_ALL=C with
    // LANG=de_DE adds nothing, because LANG is not reached.
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char *v = std::getenv(var); v && *v) {
            addLocale(out, v);
            break;
        }
    }
    return out;
}

}  // namespace

Bundle::Bundle(fs::path path, plist::Document info) : path_(std::move(path)), info_(std::move(info)) {}

std::shared_ptr<Bundle> Bundle::open(const fs::path &folder, std::string *error) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        if (error) *error = "not a bundle folder";
        return nullptr;
    }
    fs::path infoPath = folder / "Contents" / "Info.plist";
    if (!fs::exists(infoPath, ec)) {
        if (error) *error = "no information list (Contents/Info.plist)";
        return nullptr;
    }
    std::string why;
    auto info = plist::Document::readFile(infoPath, &why);
    if (!info || plist_get_node_type(info->root()) != PLIST_DICT) {
        if (error) *error = "information list does not parse" + (why.empty() ? std::string() : ": " + why);
        return nullptr;
    }
    // The constructor is private, so make_shared cannot reach it. An absolute path keeps later
    // file lookups working if the process changes its working directory.
    std::shared_ptr<Bundle> bundle(new Bundle(fs::absolute(folder, ec).lexically_normal(), std::move(*info)));
    // A bundle without an identifier still opens but bundleWithIdentifier() cannot find it.
    // Opening another bundle with the same identifier replaces the earlier entry.
    if (auto id = bundle->bundleIdentifier()) {
        std::lock_guard lock(registryMutex());
        registry()[*id] = bundle;
    }
    return bundle;
}

std::shared_ptr<Bundle> Bundle::bundleWithIdentifier(const std::string &identifier) {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(identifier);
    return it == registry().end() ? nullptr : it->second.lock();
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    return plist::stringValue(objectForInfoDictionaryKey("CFBundleIdentifier"));
}

std::optional<fs::path> Bundle::executablePath() const {
    auto name = plist::stringValue(objectForInfoDictionaryKey("CFBundleExecutable"));
    if (!name || name->empty() || name->find('/') != std::string::npos) return std::nullopt;
    return path_ / "Contents" / "Linux" / *name;
}

plist_t Bundle::objectForInfoDictionaryKey(const std::string &key) const {
    return plist::dictItem(info_.root(), key);
}

std::optional<std::string> Bundle::localizedInfoString(const std::string &key) const {
    if (const Table *t = chosenTable("InfoPlist"))
        if (auto it = t->entries.find(key); it != t->entries.end()) return it->second;
    return plist::stringValue(objectForInfoDictionaryKey(key));
}

std::vector<std::string> Bundle::userPreferredLanguages() { return userLanguages(); }

// An empty list still counts as set: the environment is then not consulted, and only the
// development region, en and Base remain as candidates. Cached tables are keyed by language, so
// they stay valid after a change.
void Bundle::setPreferredLanguages(std::vector<std::string> languages) {
    std::lock_guard lock(mutex_);
    preferred_ = std::move(languages);
}

// With LANGUAGE=de_DE:fr, no locale variable set and development region it, the candidates are
// de_DE, de, fr, it, en, Base; a bundle holding only en.lproj and it.lproj then gives it, en.
std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> wanted;
    {
        std::lock_guard lock(mutex_);
        wanted = preferred_ ? *preferred_ : userLanguages();
    }
    if (auto dev = plist::stringValue(objectForInfoDictionaryKey("CFBundleDevelopmentRegion"))) wanted.push_back(*dev);
    wanted.push_back("en");
    wanted.push_back("Base");
    std::vector<std::string> folders;
    {
        std::lock_guard lock(mutex_);
        // A missing resource folder leaves an empty list that is cached as well, so language
        // folders added later go unnoticed by this object.
        if (!languageFolders_) {
            languageFolders_.emplace();
            std::error_code ec;
            for (fs::directory_iterator it(resourcePath(), ec), end; !ec && it != end; it.increment(ec)) {
                std::string name = it->path().filename().string();
                // The name must be longer than the suffix, so a folder called just .lproj does not
                // yield an empty language.
                if (name.size() > 6 && name.compare(name.size() - 6, 6, ".lproj") == 0 && it->is_directory(ec))
                    languageFolders_->push_back(name.substr(0, name.size() - 6));
            }
        }
        folders = *languageFolders_;
    }
    std::vector<std::string> out;
    for (const auto &language : wanted) {
        if (language.empty() || language.find('/') != std::string::npos || language == "." || language == "..") continue;
        bool seen = false;
        for (const auto &o : out) seen = seen || o == language;
        bool present = false;
        for (const auto &f : folders) present = present || f == language;
        if (!seen && present) out.push_back(language);
    }
    return out;
}

const Bundle::Table &Bundle::table(const std::string &language, const std::string &name) const {
    std::lock_guard lock(mutex_);
    auto key = std::make_pair(language, name);
    if (auto it = tables_.find(key); it != tables_.end()) return it->second;
    // References into a std::map survive later insertions, and an entry is filled only here under
    // the lock, so callers can read it after the lock is released. A refused name or unreadable
    // file stays cached with present false.
    auto &t = tables_[key];
    // A table name is a plain file name; anything that could leave the folder finds nothing.
    if (name.empty() || name.find('/') != std::string::npos || name == "..") return t;
    fs::path file = resourcePath() / (language + ".lproj") / (name + ".strings");
    if (auto text = readFile(file)) {
        auto parsed = parseStrings(*text);
        t.present = true;
        // After a fault the entries before it are kept and the table counts as present; keys
        // behind the fault take the caller's fallback.
        t.entries = std::move(parsed.entries);
        if (parsed.faultLine)
            system::log("Strings table " + file.string() + ":" + std::to_string(*parsed.faultLine) + ": " + parsed.fault);
    }
    return t;
}

// One localization answers for every table, as the platform's bundles choose it: taking a
// key or a table from another language would show a model's English text where the user's
// language has a default translation.
const Bundle::Table *Bundle::chosenTable(const std::string &name) const {
    auto languages = localizations();
    if (languages.empty()) return nullptr;
    const Table &t = table(languages.front(), name);
    return t.present ? &t : nullptr;
}

std::string Bundle::localizedStringForKey_value_table(const std::string &key, const std::optional<std::string> &value,
                                                      const std::optional<std::string> &tableName) const {
    std::string name = tableName && !tableName->empty() ? *tableName : "Localizable";
    // An empty translation found in the table is returned as it is; only a missing key or table
    // goes on to value and then to the key.
    if (const Table *t = chosenTable(name))
        if (auto it = t->entries.find(key); it != t->entries.end()) return it->second;
    if (value && !value->empty()) return *value;
    return key;
}

fs::path Bundle::pathForLayout(const std::string &name) const {
    return resourcePath() / "Layouts" / (name + ".json");
}

std::optional<std::string> Bundle::layoutData(const std::string &name) const {
    // The name is checked here because pathForLayout() joins whatever it is given.
    if (name.empty() || name.find('/') != std::string::npos || name == "..") return std::nullopt;
    return readFile(pathForLayout(name));
}

}  // namespace vdz::bundle
