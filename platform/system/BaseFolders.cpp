/*
 * Finds the home folder and the XDG folders from the environment, with the account database as
 * second source for the home folder. A candidate that isAbsolute refuses gives way to the next
 * source or to no answer.
 */
#include "platform/system/BaseFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace vdz::system {

namespace {

bool isAbsolute(const char *path) { return path && path[0] == '/'; }

}  // namespace

std::optional<std::string> homeFolderFromEnvironment() {
    if (const char *home = std::getenv("HOME"); isAbsolute(home)) return std::string(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it knows no limit, hence the fixed size. pw_dir points into this
    // buffer, so the path is copied out before returning.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{}, *found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && isAbsolute(found->pw_dir))
        return std::string(found->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> xdgBaseFolder(const char *variable, const std::optional<std::string> &home,
                                                   const char *fallback) {
    if (const char *v = std::getenv(variable); isAbsolute(v)) return std::filesystem::path(v);
    if (!home || !isAbsolute(home->c_str())) return std::nullopt;
    return std::filesystem::path(*home) / fallback;
}

std::vector<std::filesystem::path> xdgDataDirs() {
    const char *dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream in(dirs && *dirs ? dirs : "/usr/local/share/:/usr/share/");
    std::vector<std::filesystem::path> out;
    std::string folder;
    // The default stands in only for an unset or empty variable; one that lists nothing but
    // relative folders gives an empty list.
    while (std::getline(in, folder, ':'))
        if (isAbsolute(folder.c_str())) out.emplace_back(folder);
    return out;
}

}  // namespace vdz::system
