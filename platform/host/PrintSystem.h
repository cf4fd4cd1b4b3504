#pragma once
// The print system's side of a job: print settings, session and printer, and the four calls
// through which the plug-in reaches them.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vdz::host {

using OSStatus = int32_t;
constexpr OSStatus noErr = 0;
constexpr OSStatus kPMInvalidParameter = -50;
constexpr OSStatus kPMKeyNotFound = -30899;
constexpr OSStatus kPMKeyNotUnique = -30898;  // the value is locked
constexpr OSStatus kPMGeneralError = -30870;
constexpr OSStatus kPMNoDestination = -30879;  // the job's destination is not known

// Destination kinds of a job.
enum : uint16_t {
    kPMDestinationInvalid = 0,
    kPMDestinationPrinter = 1,
    kPMDestinationFile = 2,
    kPMDestinationFax = 3,
    kPMDestinationPreview = 4,
};

// The job's key/value store of text.
class PrintSettings {
public:
    virtual ~PrintSettings() = default;
    // Sets *value to the text under the key (valid until the key is next set).
    virtual OSStatus getValue(const std::string &key, const std::string **value) const = 0;
    virtual OSStatus setValue(const std::string &key, const std::string &value, bool locked) = 0;
};

class PrintSession {
public:
    virtual ~PrintSession() = default;
    virtual OSStatus getDestinationType(const PrintSettings *settings, uint16_t *type) const = 0;
};

class Printer {
public:
    virtual ~Printer() = default;
    // The queue's device URI, or nothing.
    virtual OSStatus copyDeviceURI(std::optional<std::string> *uri) const = 0;
};

using PMPrintSettings = PrintSettings *;
using PMPrintSession = PrintSession *;
using PMPrinter = Printer *;

// The value under the key; borrowed, not owned by the caller.
OSStatus PMPrintSettingsGetValue(PMPrintSettings settings, const std::string &key, const std::string **value);
OSStatus PMPrintSettingsSetValue(PMPrintSettings settings, const std::string &key, const std::string &value,
                                 bool locked = false);
OSStatus PMSessionGetDestinationType(PMPrintSession session, PMPrintSettings settings, uint16_t *destType);
// The caller owns the answer.
OSStatus PMPrinterCopyDeviceURI(PMPrinter printer, std::optional<std::string> *deviceURI);

// The host's own store: ordered, with the order of writing kept for transcripts, and writes
// that can be made to fail for chosen keys.
class HostPrintSettings : public PrintSettings {
public:
    OSStatus getValue(const std::string &key, const std::string **value) const override;
    OSStatus setValue(const std::string &key, const std::string &value, bool locked) override;

    // Every later write of this key answers `status` and stores nothing.
    void failWritesOf(const std::string &key, OSStatus status = kPMGeneralError);
    const std::map<std::string, std::string> &values() const { return values_; }
    // Keys in the order of the successful writes since the last clearWriteLog().
    const std::vector<std::string> &writeLog() const { return writeLog_; }
    void clearWriteLog() { writeLog_.clear(); }

private:
    std::map<std::string, std::string> values_;
    std::set<std::string> locked_;
    std::map<std::string, OSStatus> failing_;
    std::vector<std::string> writeLog_;
};

class HostPrintSession : public PrintSession {
public:
    // Nothing: the destination cannot be learned and the query fails.
    explicit HostPrintSession(std::optional<uint16_t> destination) : destination_(destination) {}
    OSStatus getDestinationType(const PrintSettings *settings, uint16_t *type) const override;
    void setDestination(std::optional<uint16_t> destination) { destination_ = destination; }

private:
    std::optional<uint16_t> destination_;
};

class HostPrinter : public Printer {
public:
    explicit HostPrinter(std::optional<std::string> deviceURI) : uri_(std::move(deviceURI)) {}
    OSStatus copyDeviceURI(std::optional<std::string> *uri) const override;

private:
    std::optional<std::string> uri_;
};

}  // namespace vdz::host
