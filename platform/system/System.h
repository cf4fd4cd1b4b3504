#pragma once
// What the plug-in asks of the system: version, home folder, system log. The questions go to
// SystemInterface::current() (SystemInterface.h), which a test may replace.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vdz::system {

using OSErr = int16_t;
constexpr OSErr noErr = 0;
constexpr OSErr gestaltUndefSelectorErr = -5551;

constexpr uint32_t fourCharCode(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}
constexpr uint32_t gestaltSystemVersion = fourCharCode("sysv");       // packed, 10.6.8 is 0x1068
constexpr uint32_t gestaltSystemVersionMajor = fourCharCode("sys1");
constexpr uint32_t gestaltSystemVersionMinor = fourCharCode("sys2");
constexpr uint32_t gestaltSystemVersionBugFix = fourCharCode("sys3");

// The version the plug-in sees. The host system it was written for numbers its releases
// major.minor.bugfix; on Linux that version is a setting (HostSystem reads it): the environment
// variable VDZ_SYSTEM_VERSION ("10.6.8"; "none" makes every query fail), else
// kDefaultSystemVersion.
constexpr const char *kSystemVersionVariable = "VDZ_SYSTEM_VERSION";
constexpr const char *kDefaultSystemVersion = "10.6.8";

// Stores the answer for the selector in `*response` and returns noErr, or returns an error
// (-50 for a null `response`, gestaltUndefSelectorErr for an unknown selector or no version)
// and stores nothing.
OSErr Gestalt(uint32_t selector, int32_t *response);

// The home folder, absolute: $HOME when it is absolute, else the account's; nothing when
// neither is known.
std::optional<std::string> homeDirectory();

// The system log: syslog(3) under the identity "VuruzoDoz", and every capture sink.
void log(const std::string &line);

// Collects the log lines written while it lives (tests, and the host's transcript).
class LogCapture {
public:
    explicit LogCapture(std::function<void(const std::string &)> sink = {});
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    std::vector<std::string> lines() const;

private:
    friend void log(const std::string &line);
    void take(const std::string &line);
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::function<void(const std::string &)> sink_;
};

}  // namespace vdz::system
