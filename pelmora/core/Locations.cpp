/*
 * Works out where address books and settings live, and makes, names and lists what is in those
 * places. For both locations an environment variable wins over the XDG base folder, and the result
 * leaves as normalized text. Failures come back as an empty optional or false, with a reason where
 * the caller passed a string for it. The listing applies the same name test that callers can use
 * on a single name.
 */
#include "pelmora/core/Locations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "pelmora/core/Utf16Field.h"
#include "platform/system/BaseFolders.h"

namespace pelmora {
namespace {

// A variable set to empty text counts as unset, so the XDG default applies then.
std::optional<std::string> env(const char *name) {
    const char *v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::optional<std::filesystem::path> xdgFolder(const char *variable, const char *fallback) {
    return vdz::system::xdgBaseFolder(variable, vdz::system::homeFolderFromEnvironment(), fallback);
}

std::string normal(const std::filesystem::path &p) {
    // Normalizing keeps a trailing slash, so it is stripped here; the size test leaves the root
    // "/" whole.
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

bool makeFolders(const std::string &path, std::string *why) {
    std::string partial;
    // Starting the search at 1 steps over the leading slash: "/a/b" makes "/a" first, then "/a/b".
    size_t from = 1;
    while (true) {
        size_t slash = path.find('/', from);
        partial = path.substr(0, slash);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            if (why) *why = "cannot make " + partial + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    // EEXIST was accepted above even if a plain file has that name, so only this check proves that
    // the path ends in a folder.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (why) *why = path + " is not a folder";
        return false;
    }
    return true;
}

std::optional<std::string> addressBookDirectory(bool make, std::string *why) {
    std::filesystem::path dir;
    if (auto v = env(kBookDirVariable)) {
        std::error_code ec;
        // A relative value is resolved against the current folder of the process.
        dir = std::filesystem::absolute(*v, ec);
        if (ec) {
            if (why) *why = std::string("cannot use ") + kBookDirVariable + ": " + ec.message();
            return std::nullopt;
        }
    } else if (auto data = xdgFolder("XDG_DATA_HOME", ".local/share")) {
        dir = *data / "pelmora";
    } else {
        if (why) *why = "no home folder is known";
        return std::nullopt;
    }
    std::string path = normal(dir);
    if (make && !makeFolders(path, why)) return std::nullopt;
    return path;
}

std::optional<std::string> settingsFilePath() {
    if (auto v = env(kSettingsVariable)) {
        std::error_code ec;
        auto p = std::filesystem::absolute(*v, ec);
        if (ec) return std::nullopt;
        return normal(p);
    }
    auto config = xdgFolder("XDG_CONFIG_HOME", ".config");
    if (!config) return std::nullopt;
    return normal(*config / "pelmora" / "settings.json");
}

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name[0] == '.' || !isValidUtf8(name)) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Compared unsigned, so the bytes of multi-byte UTF-8 characters, 0x80 and up, do not pass
        // for control characters.
        auto u = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || u < 0x20 || u == 0x7F;
    });
}

std::string withBookExtension(std::string_view name) {
    std::string s(name);
    // The comparison is case-sensitive: "a.pab" stays as it is, "a.PAB" becomes "a.PAB.pab".
    if (s.size() < kBookExtension.size() || s.compare(s.size() - kBookExtension.size(), kBookExtension.size(), kBookExtension) != 0)
        s += kBookExtension;
    return s;
}

std::optional<std::vector<std::string>> listAddressBookFiles(const std::string &dir) {
    std::unique_ptr<DIR, int (*)(DIR *)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) return std::nullopt;
    std::vector<std::string> names;
    while (dirent *e = ::readdir(d.get())) {
        std::string name = e->d_name;
        if (!isPlainFileName(name) || name.size() <= kBookExtension.size() ||
            name.compare(name.size() - kBookExtension.size(), kBookExtension.size(), kBookExtension) != 0)
            continue;
        struct stat st{};
        // Looked up relative to the open folder and without following links, so a symbolic link
        // fails the regular file test.
        if (::fstatat(::dirfd(d.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pelmora
