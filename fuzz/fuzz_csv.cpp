// CSV files to import.
#include "fuzz/FuzzInput.h"
#include "pelmora/tools/abook/CsvFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<pelmora::AddressBookFile::ImportEntry> entries;
    pelmora::Status s = pelmora::abook::parseCsv(vdz::fuzz::text(data, size), entries);
    vdz::fuzz::require(s.ok() || !s.message.empty());
    if (s.ok()) (void)pelmora::abook::writeCsv(entries);
    return 0;
}
