/*
 * Forwards the plug-in's print calls to virtual methods after checking the pointers those methods
 * write through, then supplies in-memory versions of settings, session and printer for the host.
 */
#include "platform/host/PrintSystem.h"

namespace vdz::host {

OSStatus PMPrintSettingsGetValue(PMPrintSettings settings, const std::string &key, const std::string **value) {
    if (!settings || !value) return kPMInvalidParameter;
    return settings->getValue(key, value);
}

OSStatus PMPrintSettingsSetValue(PMPrintSettings settings, const std::string &key, const std::string &value,
                                 bool locked) {
    if (!settings) return kPMInvalidParameter;
    return settings->setValue(key, value, locked);
}

OSStatus PMSessionGetDestinationType(PMPrintSession session, PMPrintSettings settings, uint16_t *destType) {
    // Null settings are let through; HostPrintSession does not look at them.
    if (!session || !destType) return kPMInvalidParameter;
    return session->getDestinationType(settings, destType);
}

OSStatus PMPrinterCopyDeviceURI(PMPrinter printer, std::optional<std::string> *deviceURI) {
    if (!printer || !deviceURI) return kPMInvalidParameter;
    return printer->copyDeviceURI(deviceURI);
}

// The pointer handed out aims into a map node, which stays put when other keys are added.
OSStatus HostPrintSettings::getValue(const std::string &key, const std::string **value) const {
    auto it = values_.find(key);
    if (it == values_.end()) {
        *value = nullptr;
        return kPMKeyNotFound;
    }
    *value = &it->second;
    return noErr;
}

OSStatus HostPrintSettings::setValue(const std::string &key, const std::string &value, bool locked) {
    // A planned failure is looked up before the lock, so its status wins for a locked key; both
    // exits leave value and write log unchanged.
    if (auto f = failing_.find(key); f != failing_.end()) return f->second;
    if (locked_.count(key)) return kPMKeyNotUnique;
    values_[key] = value;
    // Nothing here unlocks a key: after one locked write, later writes answer kPMKeyNotUnique.
    if (locked) locked_.insert(key);
    writeLog_.push_back(key);
    return noErr;
}

void HostPrintSettings::failWritesOf(const std::string &key, OSStatus status) { failing_[key] = status; }

OSStatus HostPrintSession::getDestinationType(const PrintSettings *, uint16_t *type) const {
    if (!destination_) return kPMNoDestination;
    *type = *destination_;
    return noErr;
}

OSStatus HostPrinter::copyDeviceURI(std::optional<std::string> *uri) const {
    *uri = uri_;
    return uri_ ? noErr : kPMKeyNotFound;
}

}  // namespace vdz::host
