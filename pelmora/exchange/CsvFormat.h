#pragma once
// CSV as spreadsheets and mail programs export address lists (RFC 4180 quoting): the
// delimiter (",", ";" or tab) and the encoding are found from the file unless given; a header
// row names the columns in the usual spellings and languages (a name, or first and last name;
// one or more fax columns; company, note, groups), any case, other columns passed over. The
// groups cell lists group names separated by ";", with "\;" and "\\" for a semicolon or
// backslash inside a name.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/core/Status.h"
#include "pelmora/exchange/ImportReading.h"
#include "pelmora/exchange/TextDecoding.h"

namespace pelmora::exchange {

struct CsvOptions {
    Encoding encoding = Encoding::Detect;
    std::optional<char> delimiter;
    // The meaning of each column by position, for a file without a header this reader knows;
    // "-" passes a column over.
    std::vector<std::string> columns;
    bool header = false;  // with `columns`: the first line is a header to pass over
};

// "name,fax,-,company" into its column names; fails on a name that is no known column.
Status parseColumns(std::string_view list, std::vector<std::string> &columns);
// ",", ";", "tab" (or a tab character).
std::optional<char> parseDelimiter(std::string_view text);

// Every row. Fails, naming the line, when the text is no CSV (broken quoting) or when the
// first line is no header it knows and no columns are given; a row that cannot be stored is
// listed in `reading.invalid`.
Status readCsv(std::string_view bytes, const CsvOptions &options, ImportReading &reading);

std::string writeCsv(const std::vector<Entry> &entries);

}  // namespace pelmora::exchange
