/*
 * Turns CSV text into address book entries and entries back into CSV text. Reading runs in two
 * passes: the CSV library first hands cells and row ends to two callbacks that fill one Rows
 * object, then the header row is mapped to column positions and each later row with content
 * becomes an entry. A row's group cell is split on the way in and joined on the way out with the
 * same backslash escapes, so a group name may hold a semicolon.
 */
#include "pelmora/tools/abook/CsvFormat.h"

#include <strings.h>

#include <cctype>
#include <map>
#include <optional>

#include <csv.h>

#include "pelmora/core/Utf16Field.h"

namespace pelmora::abook {
namespace {

// Starts with one empty row, because onField adds to the last row and needs one to exist before
// any row end has been reported.
struct Rows {
    std::vector<std::vector<std::string>> rows{1};
};

void onField(void *data, size_t size, void *rows) {
    auto &row = static_cast<Rows *>(rows)->rows.back();
    // A cell reported with null data still takes its place in the row; leaving it out would shift
    // the cells after it into the wrong columns.
    if (data) row.emplace_back(static_cast<const char *>(data), size);
    else row.emplace_back();
}

// Opens the row for the next cells, so an empty row is left over after the last record; parseCsv
// removes it.
void onRowEnd(int, void *rows) { static_cast<Rows *>(rows)->rows.emplace_back(); }

std::vector<std::string> splitGroups(std::string_view cell) {
    std::vector<std::string> groups;
    std::string current;
    // Ends the name collected so far: outer spaces are cut, and an empty or already listed name is
    // dropped. With the escapes undone below, "A\;B; C ;C" gives "A;B" and "C".
    const auto flush = [&] {
        size_t b = current.find_first_not_of(' '), e = current.find_last_not_of(' ');
        if (b != std::string::npos) {
            std::string name = current.substr(b, e - b + 1);
            bool seen = false;
            for (const auto &g : groups) seen = seen || g == name;
            if (!seen) groups.push_back(name);
        }
        current.clear();
    };
    for (size_t i = 0; i < cell.size(); ++i) {
        // A backslash takes the next character as it is, even a semicolon; one at the very end of
        // the cell has nothing to escape and stays as text.
        if (cell[i] == '\\' && i + 1 < cell.size()) current.push_back(cell[++i]);
        else if (cell[i] == ';') flush();
        else current.push_back(cell[i]);
    }
    flush();
    return groups;
}

std::string joinGroups(const std::vector<std::string> &groups) {
    std::string out;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (i) out.push_back(';');
        for (char c : groups[i]) {
            if (c == ';' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
    }
    return out;
}

void appendCell(std::string &out, const std::string &cell) {
    // Blanks at either end need quotes too, since the CSV reader strips them from an unquoted
    // cell.
    bool quote = cell.find_first_of(",\"\r\n") != std::string::npos ||
                 (!cell.empty() && (cell.front() == ' ' || cell.back() == ' ' || cell.front() == '\t' || cell.back() == '\t'));
    if (!quote) {
        out += cell;
        return;
    }
    out.push_back('"');
    for (char c : cell) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

Status failAt(size_t record, const std::string &why) {
    return Status::failure(PELM_ERR_INVALID_ARGUMENT, "record " + std::to_string(record) + ": " + why);
}

}  // namespace

Status parseCsv(std::string_view text, std::vector<AddressBookFile::ImportEntry> &entries) {
    entries.clear();
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (!isValidUtf8(text)) return Status::failure(PELM_ERR_INVALID_TEXT, "the file is not UTF-8 text");

    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0)
        return Status::failure(PELM_ERR_NO_MEMORY, "cannot start the CSV reader");
    Rows rows;
    size_t done = csv_parse(&parser, text.data(), text.size(), onField, onRowEnd, &rows);
    bool good = done == text.size() && csv_fini(&parser, onField, onRowEnd, &rows) == 0;
    // The error is fetched before csv_free, and the parser is freed before either outcome returns.
    std::string why = good ? "" : csv_strerror(csv_error(&parser));
    csv_free(&parser);
    if (!good) return failAt(rows.rows.size(), "the CSV text is broken (" + why + ")");
    if (rows.rows.back().empty()) rows.rows.pop_back();
    if (rows.rows.empty()) return Status::failure(PELM_ERR_INVALID_ARGUMENT, "the file has no header row");

    std::map<std::string, size_t> column;
    const auto &header = rows.rows.front();
    for (size_t i = 0; i < header.size(); ++i) {
        std::string name;
        for (char c : header[i])
            if (c != ' ') name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        // Case and spaces are gone by now, so "Fax " is found as "fax". Of two columns with the
        // same name the first one counts.
        column.try_emplace(name, i);
    }
    if (!column.count("name") || !column.count("fax"))
        return failAt(1, "the header row needs the columns \"name\" and \"fax\"");
    const auto cell = [&](const std::vector<std::string> &row, const char *name) -> std::string {
        auto it = column.find(name);
        // A row may be shorter than the header, and company, note and groups may have no column;
        // both read as an empty cell.
        return it != column.end() && it->second < row.size() ? row[it->second] : std::string();
    };
    for (size_t r = 1; r < rows.rows.size(); ++r) {
        const auto &row = rows.rows[r];
        bool blank = true;
        for (const auto &f : row) blank = blank && f.empty();
        if (blank) continue;
        if (row.size() > header.size()) return failAt(r + 1, "more cells than the header row has columns");
        AddressBookFile::ImportEntry entry;
        entry.person.name = cell(row, "name");
        entry.person.fax = cell(row, "fax");
        entry.person.company = cell(row, "company");
        entry.person.note = cell(row, "note");
        entry.groups = splitGroups(cell(row, "groups"));
        entry.origin = "record " + std::to_string(r + 1);
        // When a later record fails, the entries of the records before it are already in the list,
        // so the Status has to be looked at first.
        entries.push_back(std::move(entry));
    }
    return Status::success();
}

std::string writeCsv(const std::vector<AddressBookFile::ImportEntry> &entries) {
    std::string out = "name,fax,company,note,groups\r\n";
    for (const auto &e : entries) {
        const std::string cells[] = {e.person.name, e.person.fax, e.person.company, e.person.note, joinGroups(e.groups)};
        for (size_t i = 0; i < 5; ++i) {
            if (i) out.push_back(',');
            appendCell(out, cells[i]);
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace pelmora::abook
