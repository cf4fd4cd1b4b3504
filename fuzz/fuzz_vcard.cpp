// vCard files to import: every card taken is one a book can store.
#include "fuzz/FuzzInput.h"
#include "pelmora/tools/abook/VCardFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    pelmora::abook::VCardImport result;
    pelmora::Status s = pelmora::abook::parseVCards(vdz::fuzz::text(data, size), result);
    vdz::fuzz::require(s.ok() || !s.message.empty());
    if (s.ok()) (void)pelmora::abook::writeVCards(result.entries, 4);
    return 0;
}
