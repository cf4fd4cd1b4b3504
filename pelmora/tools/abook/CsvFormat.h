#pragma once
// CSV (RFC 4180) as a spreadsheet keeps an address book: a header row naming the columns
// "name", "fax", "company", "note" and "groups" (any order, any case; other columns are passed
// over), then one row per entry. The groups cell lists group names separated by ";", with "\;"
// and "\\" for a semicolon or backslash inside a name.
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/core/AddressBookFile.h"
#include "pelmora/core/Status.h"

namespace pelmora::abook {

// Every row of the text; fails, naming the record, on broken quoting, a missing "name" or
// "fax" column, a row longer than the header, or text that is not UTF-8.
Status parseCsv(std::string_view text, std::vector<AddressBookFile::ImportEntry> &entries);

std::string writeCsv(const std::vector<AddressBookFile::ImportEntry> &entries);

}  // namespace pelmora::abook
