// CSV files to import: delimiter, encoding and header as the reader detects them, or, when the
// first byte says so, a file without a header read by column positions.
#include "fuzz/FuzzInput.h"
#include "pelmora/exchange/Exchange.h"

using namespace pelmora::exchange;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ImportOptions options;
    auto bytes = vdz::fuzz::text(data, size);
    if (!bytes.empty() && bytes[0] == '#') {
        options.csv.columns = {"name", "fax", "-", "groups"};
        bytes.remove_prefix(1);
    }
    ImportReading reading;
    pelmora::Status s = readImport(bytes, Format::Csv, options, reading);
    vdz::fuzz::require(s.ok() || !s.message.empty());
    if (s.ok()) (void)writeExport(reading.entries, ExportFormat::Csv);
    return 0;
}
