/*
 * Answers version and account queries from the fields a test sets, reading them anew on each call.
 * The minor version and the current account go through the general lookups, so they fail when
 * those do.
 */
#include "tests/support/FakeSystem.h"

#include <sstream>

#include "platform/system/System.h"

namespace vdz::test {

vdz::system::OSErr FakeSystem::gestalt(uint32_t selector, int32_t *response) {
    using namespace vdz::system;
    ++versionQueries;
    int major = 0, minor = 0, bugfix = 0;
    char dot = 0;
    std::istringstream in(version.value_or(""));
    if (!response || !version || !(in >> major >> dot >> minor)) return gestaltUndefSelectorErr;
    // The third number is optional: "10.6" leaves bugfix at 0.
    if (in >> dot) in >> bugfix;
    switch (selector) {
    // "10.6.8" gives 0x1068: two decimal digits for the major number, then four bits each for
    // minor and bugfix.
    case gestaltSystemVersion: *response = ((major / 10) << 12) | ((major % 10) << 8) | (minor << 4) | bugfix; return noErr;
    case gestaltSystemVersionMajor: *response = major; return noErr;
    case gestaltSystemVersionMinor: *response = minor; return noErr;
    case gestaltSystemVersionBugFix: *response = bugfix; return noErr;
    default: return gestaltUndefSelectorErr;
    }
}

// Counts in versionQueries too; -1 means no version.
int32_t FakeSystem::minorVersion() {
    int32_t answer = -1;
    return gestalt(vdz::system::gestaltSystemVersionMinor, &answer) == vdz::system::noErr ? answer : -1;
}

std::optional<vdz::system::Account> FakeSystem::accountNamed(const std::string &name) {
    for (const auto &u : users)
        if (u.name == name) return u;
    return std::nullopt;
}

std::optional<vdz::system::Account> FakeSystem::currentAccount() {
    return currentUser ? accountNamed(*currentUser) : std::nullopt;
}

}  // namespace vdz::test
