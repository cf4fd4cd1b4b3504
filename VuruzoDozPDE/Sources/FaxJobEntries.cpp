/*
 * Turns the dialog's values into text entries in the job's print settings. The lambda write puts
 * each name through ticket::key before setting it, so its callers pass bare names. The time of a
 * delayed sending is made into text by FormatDelayedTime.
 */
#include "VuruzoDozPDE/Sources/FaxJobEntries.h"

#include <ctime>

#include "common/UtilityFunctions.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

using vdz::host::noErr;
using vdz::host::PMPrintSettingsSetValue;

std::string FormatDelayedTime(std::chrono::system_clock::time_point time) {
    std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&t, &local);
    char text[8];
    // Seconds and date are dropped: 18:05:59 on any day gives 18:05, five characters and the
    // terminator within the eight.
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

void WriteFaxJobEntries(vdz::host::PMPrintSettings printSettings, const FaxJobValues &values) {
    namespace ticket = vdz::faxticket;
    auto write = [&](const std::string &name, const std::string &value) {
        return PMPrintSettingsSetValue(printSettings, ticket::key(name), value, false);
    };

    if (!values.password) {
        if (write(ticket::kPassword, "") != noErr) return;
    } else {
        CFStringEncoding encoding = GetEncodingInfoFromPPD(values.ppd);
        if (auto obscured = CreateEncryptedString(values.password, encoding)) {
            if (write(ticket::kPassword, *obscured) != noErr) return;
        }
    }
    if (write(ticket::kDelayedPrint, std::to_string(values.delayedPrint)) != noErr) return;
    if (write(ticket::kDelayedTime, FormatDelayedTime(values.delayedTime)) != noErr) return;

    const size_t n = values.recipients.size();
    if (n < 1) return;
    write(ticket::kRecipientCount, std::to_string(n));
    // Entry numbers start at 1: two recipients give a count of 2 and entries 1 and 2, not 0 and 1.
    for (size_t i = 0; i < n; ++i) {
        write(ticket::recipientName(i + 1), values.recipients[i].name);
        write(ticket::recipientNumber(i + 1), values.recipients[i].number);
    }
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
