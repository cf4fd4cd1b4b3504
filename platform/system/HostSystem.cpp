/*
 * Answers questions about the host: system version, accounts, groups, sandbox state and time.
 * gestalt reads the version setting afresh on each call through currentVersion, while minorVersion
 * and isSandboxed keep their answer in a member where -1 means not yet known. Account and group
 * queries copy each entry out of a buffer that the next read overwrites.
 */
#include "platform/system/HostSystem.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/system/BaseFolders.h"
#include "platform/system/System.h"

namespace vdz::system {

namespace {

struct Version {
    int major, minor, bugfix;
};

// "10.6.8" gives 10, 6 and 8, and "10.6" leaves the last part 0. "10", "10,6" and "10.6." give
// nothing, as does the word "none"; an unset or empty variable uses the default.
std::optional<Version> currentVersion() {
    const char *setting = std::getenv(kSystemVersionVariable);
    std::string text = setting && *setting ? setting : kDefaultSystemVersion;
    if (text == "none") return std::nullopt;
    Version v{0, 0, 0};
    char dot1 = 0, dot2 = 0;
    std::istringstream in(text);
    in >> v.major >> dot1 >> v.minor;
    if (!in || dot1 != '.') return std::nullopt;
    if (in >> dot2) {
        if (dot2 != '.' || !(in >> v.bugfix)) return std::nullopt;
    }
    if (v.major < 0 || v.minor < 0 || v.bugfix < 0) return std::nullopt;
    return v;
}

// sysconf answers -1 when it knows no limit; the fixed size then serves as a start.
std::vector<char> entryBuffer(int which) {
    long size = sysconf(which);
    return std::vector<char>(size > 0 ? static_cast<size_t>(size) : 16384);
}

Account accountOf(const passwd &pw) {
    return Account{pw.pw_name ? pw.pw_name : "", static_cast<uint32_t>(pw.pw_uid), static_cast<uint32_t>(pw.pw_gid),
                   pw.pw_dir ? pw.pw_dir : ""};
}

}  // namespace

std::optional<std::string> HostSystem::homeDirectory() { return homeFolderFromEnvironment(); }

int32_t HostSystem::isSandboxed() {
    if (isSandbox_ == -1) isSandbox_ = sandboxAnswerFor(homeDirectory());
    return isSandbox_;
}

OSErr HostSystem::gestalt(uint32_t selector, int32_t *response) {
    if (!response) return -50;
    auto v = currentVersion();
    if (!v) return gestaltUndefSelectorErr;
    switch (selector) {
    // Minor and bug-fix parts have one digit each, so larger values are capped at 9: 10.15.7
    // becomes 0x1097. The separate selectors below answer the uncapped numbers.
    case gestaltSystemVersion: {
        // Binary-coded decimal digits, as the original query packs them: 10.6.8 is 0x1068.
        int major = std::min(v->major, 99), minor = std::min(v->minor, 9), bugfix = std::min(v->bugfix, 9);
        *response = ((major / 10) << 12) | ((major % 10) << 8) | (minor << 4) | bugfix;
        return noErr;
    }
    case gestaltSystemVersionMajor: *response = v->major; return noErr;
    case gestaltSystemVersionMinor: *response = v->minor; return noErr;
    case gestaltSystemVersionBugFix: *response = v->bugfix; return noErr;
    default: return gestaltUndefSelectorErr;
    }
}

int32_t HostSystem::minorVersion() {
    if (minorVersion_ == -1) {
        int32_t answer = -1;
        // A failed query is not stored, so the next call asks again. Once stored, the number stays
        // even if the setting changes.
        if (gestalt(gestaltSystemVersionMinor, &answer) == noErr) minorVersion_ = answer;
    }
    return minorVersion_;
}

std::optional<Account> HostSystem::accountNamed(const std::string &name) {
    auto buffer = entryBuffer(_SC_GETPW_R_SIZE_MAX);
    passwd pw{}, *found = nullptr;
    // A missing account is no error to getpwnam_r: it returns 0 and leaves found null, so both
    // have to be tested.
    if (getpwnam_r(name.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return accountOf(pw);
}

std::optional<Account> HostSystem::currentAccount() {
    auto buffer = entryBuffer(_SC_GETPW_R_SIZE_MAX);
    passwd pw{}, *found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return accountOf(pw);
}

std::vector<Account> HostSystem::accounts() {
    std::vector<Account> out;
    auto buffer = entryBuffer(_SC_GETPW_R_SIZE_MAX);
    // Rewinds to the first entry, wherever an earlier walk may have stopped.
    setpwent();
    passwd pw{}, *found = nullptr;
    while (getpwent_r(&pw, buffer.data(), buffer.size(), &found) == 0 && found) out.push_back(accountOf(pw));
    endpwent();
    return out;
}

GroupList HostSystem::groups() {
    GroupList out;
    // Large groups need more than the suggested size; the buffer grows until the entry fits.
    std::vector<char> buffer = entryBuffer(_SC_GETGR_R_SIZE_MAX);
    setgrent();
    for (;;) {
        group gr{}, *found = nullptr;
        int error = getgrent_r(&gr, buffer.data(), buffer.size(), &found);
        // Doubling stops once the buffer has reached 16 MiB; an entry that still does not fit is
        // then treated as a read error below.
        if (error == ERANGE && buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found) {
            // ENOENT is the normal end of the list. After another error the groups read so far are
            // kept, and readError tells the caller that the list may be incomplete.
            out.readError = error != 0 && error != ENOENT;
            break;
        }
        Group g{gr.gr_name ? gr.gr_name : "", static_cast<uint32_t>(gr.gr_gid), {}};
        // The member list ends with a null pointer, not with a count.
        for (char **m = gr.gr_mem; m && *m; ++m) g.members.emplace_back(*m);
        out.entries.push_back(std::move(g));
    }
    endgrent();
    return out;
}

std::chrono::system_clock::time_point HostSystem::now() { return std::chrono::system_clock::now(); }

}  // namespace vdz::system
