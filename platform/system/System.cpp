#include "platform/system/System.h"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <sstream>
#include <syslog.h>
#include <unistd.h>

namespace vdz::system {

namespace {

struct Version {
    int major, minor, bugfix;
};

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

std::mutex &captureMutex() {
    static std::mutex m;
    return m;
}
std::vector<LogCapture *> &captures() {
    static std::vector<LogCapture *> c;
    return c;
}

}  // namespace

OSErr Gestalt(uint32_t selector, int32_t *response) {
    if (!response) return -50;
    auto v = currentVersion();
    if (!v) return gestaltUndefSelectorErr;
    switch (selector) {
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

std::optional<std::string> homeDirectory() {
    if (const char *home = std::getenv("HOME"); home && *home) return std::string(home);
    if (passwd *pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
    return std::nullopt;
}

void log(const std::string &line) {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("VuruzoDoz", LOG_PID, LOG_USER); });
    syslog(LOG_NOTICE, "%s", line.c_str());
    std::lock_guard lock(captureMutex());
    for (LogCapture *c : captures()) c->take(line);
}

LogCapture::LogCapture(std::function<void(const std::string &)> sink) : sink_(std::move(sink)) {
    std::lock_guard lock(captureMutex());
    captures().push_back(this);
}

LogCapture::~LogCapture() {
    std::lock_guard lock(captureMutex());
    auto &c = captures();
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void LogCapture::take(const std::string &line) {
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    if (sink_) sink_(line);
}

}  // namespace vdz::system
