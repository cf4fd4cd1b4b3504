/*
 * Keeps the device settings in a JSON file and converts the device's address to and from text.
 * load() starts from the defaults and takes over what the file holds once it is checked; save()
 * writes the same keys to a temporary file, which then replaces the old one. Both get the path
 * from settingsFilePath(), and an empty host means no device. load() and parseAddress() share
 * isNumericAddress(), so neither lets a host name through.
 */
#include "pelmora/core/DeviceSettings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "pelmora/core/Certificate.h"
#include "pelmora/core/Locations.h"

namespace pelmora {
namespace {

// save() writes this number and load() accepts no other, so changing it makes load() refuse the
// files already written.
constexpr int kFormat = 1;

Status bad(const std::string &path, const std::string &why) {
    return Status::failure(PELM_ERR_SETTINGS, "the settings file " + path + " cannot be used: " + why);
}

// write() may take only part of the data, so the loop goes on from `done`; a call interrupted by a
// signal is repeated.
bool writeAll(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool DeviceSettings::isNumericAddress(const std::string &host) {
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

Status DeviceSettings::load(DeviceSettings &settings) {
    // Reset first, so that a missing file does not leave the caller with a device from before. A
    // failure further down can leave timeoutMs already changed.
    settings = DeviceSettings{};
    auto path = settingsFilePath();
    if (!path) return Status::failure(PELM_ERR_SETTINGS, "no settings file: no home folder is known");
    std::ifstream in(*path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) return Status::success();
        return bad(*path, std::strerror(errno));
    }
    std::stringstream text;
    text << in.rdbuf();
    auto j = nlohmann::json::parse(text.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return bad(*path, "it is not a JSON object");
    if (!j.contains("format") || !j["format"].is_number_integer() || j["format"].get<int64_t>() != kFormat)
        return bad(*path, "unknown format");
    if (j.contains("timeoutMs")) {
        const auto &t = j["timeoutMs"];
        // The range is tested in 64 bits before the cast to int, which could turn 4294972296 into
        // 5000.
        if (!t.is_number_integer() || t.get<int64_t>() < kMinTimeoutMs || t.get<int64_t>() > kMaxTimeoutMs)
            return bad(*path, "timeoutMs must be a whole number from 100 to 120000");
        settings.timeoutMs = static_cast<int>(t.get<int64_t>());
    }
    // save() writes null when there is no device, so null and a missing key mean the same.
    if (j.contains("device") && !j["device"].is_null()) {
        const auto &d = j["device"];
        if (!d.is_object() || !d.contains("host") || !d["host"].is_string() || !d.contains("port") ||
            !d["port"].is_number_integer() || !d.contains("fingerprint") || !d["fingerprint"].is_string())
            return bad(*path, "device needs host, port and fingerprint");
        int64_t port = d["port"].get<int64_t>();
        auto fp = normalizeFingerprint(d["fingerprint"].get<std::string>());
        std::string host = d["host"].get<std::string>();
        // The port is still 64 bits wide here; cast first, 65537 would pass as port 1.
        if (!isNumericAddress(host) || port < 1 || port > 65535) return bad(*path, "bad device address");
        if (!fp) return bad(*path, "bad certificate fingerprint");
        settings.host = host;
        settings.port = static_cast<uint16_t>(port);
        settings.fingerprint = *fp;
    }
    return Status::success();
}

Status DeviceSettings::save() const {
    auto path = settingsFilePath();
    if (!path) return Status::failure(PELM_ERR_SETTINGS, "no settings file: no home folder is known");
    nlohmann::json j = {{"format", kFormat}, {"timeoutMs", timeoutMs}};
    if (hasDevice())
        j["device"] = {{"host", host}, {"port", port}, {"fingerprint", fingerprint}};
    else
        j["device"] = nullptr;
    std::string data = j.dump(2) + "\n";

    std::string folder = path->substr(0, path->rfind('/'));
    if (std::string why; !folder.empty() && !makeFolders(folder, &why)) return bad(*path, why);
    // The temporary file lies in the same folder because rename() replaces a file in one step only
    // within one file system. mkstemp() creates it readable and writable by its owner only.
    std::string temp = *path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return bad(*path, std::strerror(errno));
    bool good = writeAll(fd, data) && ::fsync(fd) == 0;
    // close() comes first in the expression so that it runs even when the write has failed.
    good = ::close(fd) == 0 && good;
    if (!good || ::rename(temp.c_str(), path->c_str()) != 0) {
        // Copied before unlink(), which may change errno.
        std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return bad(*path, "cannot write it: " + why);
    }
    return Status::success();
}

std::string DeviceSettings::address() const {
    bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool DeviceSettings::parseAddress(const std::string &text, std::string &host, uint16_t &port) {
    std::string h, p;
    if (!text.empty() && text[0] == '[') {
        // "[::1]:443" has "]:" at 4, which gives the host "::1" and the port text "443".
        auto close = text.find("]:");
        if (close == std::string::npos) return false;
        h = text.substr(1, close - 1);
        p = text.substr(close + 2);
    } else {
        auto colon = text.rfind(':');
        // The first and the last colon must be the same one, so an IPv6 address without brackets
        // is refused.
        if (colon == std::string::npos || text.find(':') != colon) return false;
        h = text.substr(0, colon);
        p = text.substr(colon + 1);
    }
    // At most five digits reach stol(), so it can neither throw nor overflow.
    if (!isNumericAddress(h) || p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long n = std::stol(p);
    if (n < 1 || n > 65535) return false;
    host = h;
    port = static_cast<uint16_t>(n);
    return true;
}

}  // namespace pelmora
