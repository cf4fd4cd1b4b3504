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
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

void WriteFaxJobEntries(vdz::host::PMPrintSettings printSettings, const FaxJobValues &values) {
    const std::string prefix = kPrintSettingsKeyPrefix;
    auto write = [&](const std::string &name, const std::string &value) {
        return PMPrintSettingsSetValue(printSettings, prefix + name, value, false);
    };

    if (!values.password) {
        if (write("DFaxPassword", "") != noErr) return;
    } else {
        CFStringEncoding encoding = GetEncodingInfoFromPPD(values.ppd);
        if (auto obscured = CreateEncryptedString(values.password, encoding)) {
            if (write("DFaxPassword", *obscured) != noErr) return;
        }
    }
    if (write("DFaxDelayedPrint", std::to_string(values.delayedPrint)) != noErr) return;
    if (write("DFaxDelayedTime", FormatDelayedTime(values.delayedTime)) != noErr) return;

    const size_t n = values.recipients.size();
    if (n < 1) return;
    write("DFaxDestinationNumber", std::to_string(n));
    for (size_t i = 0; i < n; ++i) {
        const std::string index = std::to_string(i + 1);
        write("DFaxDestinationName" + index, values.recipients[i].name);
        write("DFaxDestinationPhoneNumber" + index, values.recipients[i].phoneNumber);
    }
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
