/*
 * Version and home folder questions go to whichever system is current at the call. A log line goes
 * to syslog first, then to each living capture in order of construction. The list's mutex stays
 * held during that delivery, so a sink must not log or create or destroy a capture.
 */
#include "platform/system/System.h"

#include "platform/system/SystemInterface.h"

#include <algorithm>
#include <syslog.h>

namespace vdz::system {

namespace {

std::mutex &captureMutex() {
    static std::mutex m;
    return m;
}
std::vector<LogCapture *> &captures() {
    static std::vector<LogCapture *> c;
    return c;
}

}  // namespace

OSErr Gestalt(uint32_t selector, int32_t *response) { return SystemInterface::current().gestalt(selector, response); }

std::optional<std::string> homeDirectory() { return SystemInterface::current().homeDirectory(); }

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
    // mutex_ is free again here, so the sink may call lines(), which locks it.
    if (sink_) sink_(line);
}

}  // namespace vdz::system
