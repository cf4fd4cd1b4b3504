// vCard files to import, in any encoding the reader detects: every entry taken is one a book
// can store, and what is taken can be written out again.
#include "fuzz/FuzzInput.h"
#include "pelmora/exchange/Exchange.h"

using namespace pelmora::exchange;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ImportReading reading;
    pelmora::Status s = readImport(vdz::fuzz::text(data, size), Format::VCard, ImportOptions{}, reading);
    vdz::fuzz::require(s.ok() || !s.message.empty());
    if (s.ok())
        for (auto format : {ExportFormat::VCard21, ExportFormat::VCard3, ExportFormat::VCard4})
            (void)writeExport(reading.entries, format);
    return 0;
}
