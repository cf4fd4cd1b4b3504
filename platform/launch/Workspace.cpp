/*
 * Starts a desktop application named by an identifier and reports the outcome as an event.
 * launchAppWithBundleIdentifier hands the identifier to the file-local launch, which turns it into
 * a desktop-file id, finds and reads that entry, checks it and spawns its command line detached. A
 * failed step ends the launch with false, so nothing is spawned before the checks have passed.
 */
#include "platform/launch/Workspace.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/launch/DesktopEntry.h"
#include "platform/launch/Spawn.h"
#include "platform/system/Events.h"

namespace vdz::launch {

namespace fs = std::filesystem;

namespace {

bool isExecutableFile(const fs::path &path) {
    std::error_code ec;
    // Folders often carry the execute bit too, so access alone would accept them. The error_code
    // form answers false instead of throwing.
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// TryExec names a program as Exec does: a path, or a name looked up in PATH.
bool programExists(const std::string &program) {
    if (program.empty()) return false;
    if (program.find('/') != std::string::npos) return isExecutableFile(program);
    const char *path = std::getenv("PATH");
    std::stringstream in(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    // Empty elements are skipped, so "::" in PATH does not stand for the working directory.
    while (std::getline(in, folder, ':'))
        if (!folder.empty() && isExecutableFile(fs::path(folder) / program)) return true;
    return false;
}

bool launch(const std::string &identifier, std::string *error) {
    auto fail = [&](const std::string &why) {
        if (error) *error = why;
        return false;
    };
    if (identifier.empty() || identifier.find('/') != std::string::npos) return fail("not an application identifier");
    auto file = findDesktopFile(desktopIdForIdentifier(identifier));
    if (!file) return fail("no desktop entry " + desktopIdForIdentifier(identifier));
    // readFile and commandLine get `error` themselves; their failures return a plain false so that
    // fail does not overwrite what they reported.
    auto entry = DesktopEntry::readFile(*file, error);
    if (!entry) return false;
    if (entry->stringValue("Type").value_or("") != "Application") return fail("not an application entry");
    // A hidden entry counts as deleted, and it hides the entries of the same id further down.
    if (entry->booleanValue("Hidden")) return fail("the entry is hidden");
    if (auto tryExec = entry->stringValue("TryExec"); tryExec && !programExists(*tryExec))
        return fail("TryExec program " + *tryExec + " is missing");
    auto argv = entry->commandLine(error);
    if (!argv) return false;
    std::optional<fs::path> folder;
    if (auto path = entry->stringValue("Path"); path && !path->empty()) folder = fs::path(*path);
    return spawnDetached(*argv, folder, error).has_value();
}

}  // namespace

std::string desktopIdForIdentifier(const std::string &identifier) {
    const std::string suffix = ".desktop";
    // The size test comes first because the subtraction below would wrap for an identifier shorter
    // than the suffix.
    if (identifier.size() >= suffix.size() &&
        identifier.compare(identifier.size() - suffix.size(), suffix.size(), suffix) == 0)
        return identifier;
    return identifier + suffix;
}

bool launchAppWithBundleIdentifier(const std::string &identifier, std::string *error) {
    bool started = launch(identifier, error);
    system::emitEvent("launch", identifier + (started ? ": started" : ": not started"));
    return started;
}

}  // namespace vdz::launch
