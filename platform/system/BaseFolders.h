#pragma once
// The home folder and the XDG base folders, found by one set of rules for the plug-in's
// platform layer and the address-book library alike. Only absolute paths count: a relative
// HOME or XDG variable would make every folder depend on the working directory, so it is
// passed over as the XDG base directory rules ask.
//
//   auto home = vdz::system::homeFolderFromEnvironment();          // "/home/ann", or nothing
//   auto data = vdz::system::xdgBaseFolder("XDG_DATA_HOME", home, ".local/share");
//   // $XDG_DATA_HOME when absolute, else /home/ann/.local/share; nothing without either
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vdz::system {

// $HOME when it is absolute, else the home folder of the process's account when that is
// absolute (read with the reentrant getpwuid_r); nothing otherwise.
std::optional<std::string> homeFolderFromEnvironment();

// $variable when it is absolute, else `fallback` (relative) below `home`; nothing when neither.
std::optional<std::filesystem::path> xdgBaseFolder(const char *variable, const std::optional<std::string> &home,
                                                   const char *fallback);

// The absolute folders of $XDG_DATA_DIRS in order, "/usr/local/share/:/usr/share/" when unset.
std::vector<std::filesystem::path> xdgDataDirs();

}  // namespace vdz::system
