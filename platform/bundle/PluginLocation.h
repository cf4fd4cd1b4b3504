#pragma once
// Where a program of ours finds the plug-in bundle when it is not told: beside the program as
// installed (the private library folder), else where the build puts it.
#include <filesystem>
#include <optional>

namespace vdz::bundle {

// The folder of the running program (from /proc/self/exe); nothing when it cannot be read.
std::optional<std::filesystem::path> programFolder();

// The first of the installed bundle and the build's bundle that exists; nothing when neither.
std::optional<std::filesystem::path> defaultPluginBundle();

}  // namespace vdz::bundle
