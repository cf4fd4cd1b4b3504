#pragma once
// The fax job entries that the printer driver further down the print path reads from the
// job's print settings: password, delayed sending and the numbered recipients.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <cups/ppd.h>

#include "faxticket/FaxTicket.h"
#include "platform/host/PrintSystem.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

// Every key the plug-in writes begins with this.
constexpr const char *kPrintSettingsKeyPrefix = vdz::faxticket::kEntryPrefix;

using FaxRecipient = vdz::faxticket::Recipient;

// The dialog's values at the moment of writing; nothing here is changed.
struct FaxJobValues {
    std::optional<std::string> password;
    long delayedPrint = 0;
    std::chrono::system_clock::time_point delayedTime;
    std::vector<FaxRecipient> recipients;  // in the order the dialog's list shows them
    ppd_file_t *ppd = nullptr;
};

// Writes the entries in their fixed order. A failed write of the password, the delayed-send
// flag or the delayed time ends the writing there; failed recipient writes are ignored.
void WriteFaxJobEntries(vdz::host::PMPrintSettings printSettings, const FaxJobValues &values);

// "%H:%M" of the time in the computer's local time zone.
std::string FormatDelayedTime(std::chrono::system_clock::time_point time);

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
