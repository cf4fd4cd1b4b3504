// Print settings files given to the host: a JSON object of text to text, or one line saying why not.
#include "fuzz/FuzzInput.h"
#include "pdehost/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string error;
    auto values = pdehost::parseSettings(vdz::fuzz::text(data, size), &error);
    vdz::fuzz::require(values || (!error.empty() && error.find('\n') == std::string::npos));
    if (values) (void)pdehost::settingsJSON(*values);
    return 0;
}
