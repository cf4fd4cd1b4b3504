#pragma once
// Import and export of address books as both the tool and the editor do them: read and sort
// out the whole file first, then write all of it in one change or nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/core/AddressBookFile.h"
#include "pelmora/exchange/CsvFormat.h"
#include "pelmora/exchange/ImportReading.h"

namespace pelmora::exchange {

enum class Format { Csv, VCard };
enum class ExportFormat { Csv, VCard21, VCard3, VCard4 };

// By the file name's extension (.csv, .vcf, .vcard); nothing for any other.
std::optional<Format> formatForFileName(std::string_view path);
// "csv", "vcard"
std::optional<Format> parseFormat(std::string_view name);
// "csv", "vcard21", "vcard3", "vcard4" ("vcard" is 4.0)
std::optional<ExportFormat> parseExportFormat(std::string_view name);

struct ImportOptions {
    CsvOptions csv;  // its encoding is the one of either format
};

Status readImport(std::string_view bytes, Format format, const ImportOptions &options, ImportReading &reading);

// Lists in `reading.existing` the entries whose name and fax number the book already holds.
void markExisting(ImportReading &reading, const AddressBook &book);

// Why an import would stop, before anything is written: invalid entries not to be skipped,
// entries already there not to be skipped. PELM_OK when it may go on.
Status importBlocked(const ImportReading &reading, bool skipInvalid, bool skipExisting);

// Reads the book, checks what is already there, and writes the valid entries in one change;
// nothing is written when the import is blocked or any write fails.
Status importInto(AddressBookFile &file, ImportReading &reading, bool skipInvalid, bool skipExisting,
                  AddressBookFile::ImportSummary &summary);

// The persons of a book with the names of the groups each is in.
std::vector<Entry> exportEntries(const AddressBook &book);
std::string writeExport(const std::vector<Entry> &entries, ExportFormat format);

// A file to import, whole; larger than 64 MiB is no address list.
Status readImportFile(const std::string &path, std::string &data);
// Writes the whole file under a temporary name and renames it into place, so that a failed
// export never leaves half a file where an old one was.
Status writeExportFile(const std::string &path, const std::string &data);

}  // namespace pelmora::exchange
