// Strings tables of the bundle: any text gives the good entries before the first fault.
#include "fuzz/FuzzInput.h"
#include "platform/bundle/StringsTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto result = vdz::bundle::parseStrings(vdz::fuzz::text(data, size));
    vdz::fuzz::require(!result.faultLine || *result.faultLine >= 1);
    return 0;
}
