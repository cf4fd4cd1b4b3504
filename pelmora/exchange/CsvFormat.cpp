#include "pelmora/exchange/CsvFormat.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>

#include <csv.h>

#include "pelmora/core/Utf16Field.h"

namespace pelmora::exchange {
namespace {

enum class Role { Ignore, Name, First, Middle, Last, Fax, Company, Note, Groups, LabelledGroups, PhoneKind, PhoneValue };

// Header text as it is compared: lower case (ASCII and the Latin-1 letters of European
// headers), without spaces and punctuation, so "Fax-Nummer", "FAX NUMBER" and "faxnumber" meet.
std::string headerKey(std::string_view header) {
    std::string key;
    for (size_t i = 0; i < header.size(); ++i) {
        auto c = static_cast<unsigned char>(header[i]);
        if (c == 0xC3 && i + 1 < header.size()) {
            auto n = static_cast<unsigned char>(header[i + 1]);
            if (n >= 0x80 && n <= 0x9E && n != 0x97) n = static_cast<unsigned char>(n + 0x20);
            key.push_back(static_cast<char>(c));
            key.push_back(static_cast<char>(n));
            ++i;
        } else if (std::isalnum(c) || c >= 0x80) {
            key.push_back(static_cast<char>(std::tolower(c)));
        }
    }
    return key;
}

struct Spelling {
    const char *key;
    Role role;
};

// English, German, French, Spanish and Italian exports of spreadsheets and mail programs.
const Spelling kSpellings[] = {
    {"name", Role::Name}, {"fullname", Role::Name}, {"displayname", Role::Name}, {"contactname", Role::Name},
    {"formattedname", Role::Name}, {"anzeigename", Role::Name}, {"vollständigername", Role::Name},
    {"nomcomplet", Role::Name}, {"nombrecompleto", Role::Name}, {"nomecompleto", Role::Name}, {"empfänger", Role::Name},
    {"firstname", Role::First}, {"givenname", Role::First}, {"first", Role::First}, {"vorname", Role::First},
    {"prénom", Role::First}, {"prenom", Role::First}, {"nombre", Role::First}, {"nome", Role::First},
    {"middlename", Role::Middle}, {"additionalname", Role::Middle}, {"weiterevornamen", Role::Middle},
    {"zweitervorname", Role::Middle}, {"deuxièmeprénom", Role::Middle}, {"segundonombre", Role::Middle},
    {"lastname", Role::Last}, {"surname", Role::Last}, {"familyname", Role::Last}, {"last", Role::Last},
    {"nachname", Role::Last}, {"nom", Role::Last}, {"apellidos", Role::Last}, {"apellido", Role::Last},
    {"cognome", Role::Last},
    {"fax", Role::Fax}, {"faxnumber", Role::Fax}, {"faxno", Role::Fax}, {"faxnr", Role::Fax}, {"telefax", Role::Fax},
    {"faxnummer", Role::Fax}, {"businessfax", Role::Fax}, {"workfax", Role::Fax}, {"faxwork", Role::Fax},
    {"faxbusiness", Role::Fax}, {"officefax", Role::Fax}, {"homefax", Role::Fax}, {"faxhome", Role::Fax},
    {"otherfax", Role::Fax}, {"faxother", Role::Fax}, {"faxgeschäftlich", Role::Fax}, {"faxprivat", Role::Fax},
    {"weiteresfax", Role::Fax}, {"faxbüro", Role::Fax}, {"télécopie", Role::Fax}, {"telecopie", Role::Fax},
    {"numérodefax", Role::Fax}, {"numerodefax", Role::Fax}, {"télécopieprofessionnelle", Role::Fax},
    {"télécopiebureau", Role::Fax}, {"télécopiedomicile", Role::Fax}, {"télécopieprivée", Role::Fax},
    {"autretélécopie", Role::Fax}, {"faxdeltrabajo", Role::Fax}, {"faxparticular", Role::Fax}, {"otrofax", Role::Fax},
    {"númerodefax", Role::Fax}, {"faxufficio", Role::Fax}, {"faxabitazione", Role::Fax}, {"altrofax", Role::Fax},
    {"company", Role::Company}, {"companyname", Role::Company}, {"organization", Role::Company},
    {"organisation", Role::Company}, {"org", Role::Company}, {"firma", Role::Company}, {"unternehmen", Role::Company},
    {"société", Role::Company}, {"societe", Role::Company}, {"entreprise", Role::Company}, {"empresa", Role::Company},
    {"compañía", Role::Company}, {"azienda", Role::Company}, {"società", Role::Company},
    {"organization1name", Role::Company},
    {"note", Role::Note}, {"notes", Role::Note}, {"notiz", Role::Note}, {"notizen", Role::Note},
    {"anmerkung", Role::Note}, {"anmerkungen", Role::Note}, {"bemerkung", Role::Note}, {"bemerkungen", Role::Note},
    {"remarque", Role::Note}, {"remarques", Role::Note}, {"notas", Role::Note}, {"nota", Role::Note},
    {"comment", Role::Note}, {"comments", Role::Note}, {"kommentar", Role::Note},
    {"groups", Role::Groups}, {"group", Role::Groups}, {"categories", Role::Groups}, {"category", Role::Groups},
    {"gruppen", Role::Groups}, {"gruppe", Role::Groups}, {"kategorien", Role::Groups}, {"catégories", Role::Groups},
    {"groupes", Role::Groups}, {"grupos", Role::Groups}, {"categorías", Role::Groups}, {"gruppi", Role::Groups},
    {"groupmembership", Role::LabelledGroups}, {"labels", Role::LabelledGroups},
    {"-", Role::Ignore},
};

struct Column {
    Role role = Role::Ignore;
    std::string label;  // the header's own text, for telling fax numbers apart
    int pair = 0;       // of "Phone 2 - Type" and "Phone 2 - Value"
};

Column columnFor(std::string_view header) {
    Column c;
    std::string key = headerKey(header);
    if (header == "-") return c;
    for (const Spelling &s : kSpellings)
        if (key == s.key) {
            c.role = s.role;
            break;
        }
    // Address lists that keep any number of phones as numbered pairs: "Phone 1 - Type" (or
    // "- Label") says what "Phone 1 - Value" is.
    if (c.role == Role::Ignore && key.compare(0, 5, "phone") == 0) {
        size_t digits = 5;
        while (digits < key.size() && std::isdigit(static_cast<unsigned char>(key[digits]))) ++digits;
        std::string rest = key.substr(digits);
        if (digits > 5 && digits - 5 < 4) {
            c.pair = std::stoi(key.substr(5, digits - 5));
            if (rest == "type" || rest == "label") c.role = Role::PhoneKind;
            else if (rest == "value") c.role = Role::PhoneValue;
        }
    }
    size_t b = header.find_first_not_of(' '), e = header.find_last_not_of(' ');
    if (b != std::string_view::npos) c.label = std::string(header.substr(b, e - b + 1));
    return c;
}

bool knowsNameAndFax(const std::vector<Column> &columns) {
    bool name = false, fax = false;
    for (const Column &c : columns) {
        name = name || c.role == Role::Name || c.role == Role::First || c.role == Role::Last;
        fax = fax || c.role == Role::Fax || c.role == Role::PhoneValue;
    }
    return name && fax;
}

// The cells of the row being read, handed on as each row ends: a cell that is a piece of the
// file as it stands is a view of the file's text, any other (a quoted cell with "" in it, what
// the CSV parser hands over) a copy. The copies keep their room from row to row, so a long
// file costs no allocation per cell.
struct Rows {
    std::vector<std::string_view> cells;
    std::vector<std::string> copies;  // by cell, used where `copied` says so
    std::vector<char> copied;
    size_t count = 0;     // cells of the open row
    size_t line = 1;      // the physical line being read
    size_t rowLine = 1;   // where the open row began
    size_t nextRow = 1;   // where a record that is not yet complete began, at the latest
    size_t rows = 0;      // rows ended so far
    bool rowOpen = false;
    std::function<void(const std::string_view *cells, size_t count, size_t line)> onRow;

    void room(size_t i) {
        if (i < cells.size()) return;
        cells.resize(i + 1);
        copies.resize(i + 1);
        copied.resize(i + 1);
    }
    void view(size_t i, std::string_view text) {
        room(i);
        cells[i] = text;
        copied[i] = 0;
    }
    std::string &copy(size_t i) {
        room(i);
        copied[i] = 1;
        copies[i].clear();
        return copies[i];
    }
    // The views of the copies, once no copy grows any more.
    void end() {
        for (size_t i = 0; i < count; ++i)
            if (copied[i]) cells[i] = copies[i];
    }
};

void onField(void *data, size_t size, void *p) {
    auto &rows = *static_cast<Rows *>(p);
    if (!rows.rowOpen) {
        rows.count = 0;
        rows.rowLine = rows.line;
        rows.rowOpen = true;
    }
    std::string &cell = rows.copy(rows.count++);
    if (data) cell.assign(static_cast<const char *>(data), size);
}

void onRowEnd(int, void *p) {
    auto &rows = *static_cast<Rows *>(p);
    if (!rows.rowOpen) onField(nullptr, 0, p);
    rows.rowOpen = false;
    rows.nextRow = rows.line + 1;
    ++rows.rows;
    rows.end();
    rows.onRow(rows.cells.data(), rows.count, rows.rowLine);
}

int spaceOnly(unsigned char c) { return c == ' ' ? CSV_SPACE : 0; }

// A line that is a whole row, which most lines of an exported list are, split into its cells
// exactly as the CSV parser splits it, without the parser's work per byte: the spaces (and,
// unless the delimiter is a tab, the tabs) around each cell dropped, a quoted cell taken
// between its quotes with "" for a quote, and no row for a line of spaces alone. The parser
// must be at the start of a row. False, with no row handed on, for any other line: a quoted
// cell that goes on in the next line, a carriage return inside the line, and everything the
// parser refuses, which it then reads and refuses itself.
bool splitWholeLine(std::string_view line, char delimiter, Rows &rows) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) return false;
    const bool tabIsSpace = delimiter != '\t';
    const auto space = [tabIsSpace](char c) { return c == ' ' || (tabIsSpace && c == '\t'); };
    const size_t n = line.size();
    const auto skipSpaces = [&](size_t at) {
        while (at < n && space(line[at])) ++at;
        return at;
    };
    if (skipSpaces(0) == n) return true;
    size_t count = 0;
    for (size_t at = 0;; ++at) {
        at = skipSpaces(at);
        const size_t i = count++;
        if (at < n && line[at] == '"') {
            const size_t begin = ++at;
            size_t quote = line.find('"', at);
            if (quote == std::string_view::npos) return false;
            at = quote + 1;
            if (at < n && line[at] == '"') {
                // A quote inside the cell: the cell is its pieces between the "" pairs.
                std::string &cell = rows.copy(i);
                cell.assign(line.substr(begin, quote - begin));
                for (;;) {
                    cell.push_back('"');
                    ++at;
                    quote = line.find('"', at);
                    if (quote == std::string_view::npos) return false;
                    cell.append(line.substr(at, quote - at));
                    at = quote + 1;
                    if (at >= n || line[at] != '"') break;
                }
            } else {
                rows.view(i, line.substr(begin, quote - begin));
            }
            at = skipSpaces(at);
            if (at < n && line[at] != delimiter) return false;
        } else {
            size_t end = at, last = at;  // last: just after the last byte that is no space
            for (; end < n && line[end] != delimiter; ++end) {
                if (line[end] == '"') return false;
                if (!space(line[end])) last = end + 1;
            }
            rows.view(i, line.substr(at, last - at));
            at = end;
        }
        if (at >= n) break;
    }
    rows.count = count;
    rows.rowLine = rows.line;
    rows.rowOpen = true;
    onRowEnd('\n', &rows);
    return true;
}

std::vector<std::string> splitGroups(std::string_view cell) {
    std::vector<std::string> groups;
    std::string current;
    const auto flush = [&] {
        size_t b = current.find_first_not_of(' '), e = current.find_last_not_of(' ');
        if (b != std::string::npos) {
            std::string name = current.substr(b, e - b + 1);
            if (std::find(groups.begin(), groups.end(), name) == groups.end()) groups.push_back(name);
        }
        current.clear();
    };
    for (size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] == '\\' && i + 1 < cell.size()) current.push_back(cell[++i]);
        else if (cell[i] == ';') flush();
        else current.push_back(cell[i]);
    }
    flush();
    return groups;
}

std::string_view trimmedView(std::string_view s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string_view::npos ? std::string_view() : s.substr(b, e - b + 1);
}

std::string trimmed(std::string_view s) { return std::string(trimmedView(s)); }

bool blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t') return false;
    return true;
}

// Values of one cell separated by " ::: ", as the numbered-pair lists keep several.
std::vector<std::string> splitLabelled(std::string_view cell) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (true) {
        size_t sep = cell.find(":::", at);
        std::string part = trimmed(cell.substr(at, sep == std::string_view::npos ? std::string_view::npos : sep - at));
        if (!part.empty()) parts.push_back(part);
        if (sep == std::string_view::npos) break;
        at = sep + 3;
    }
    return parts;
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

// The delimiter that the first line (outside quotes) holds most of; "," when it holds none.
char guessDelimiter(std::string_view text) {
    size_t counts[3] = {0, 0, 0};
    const char candidates[3] = {',', ';', '\t'};
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n' || c == '\r') break;
        for (int i = 0; i < 3; ++i) counts[i] += c == candidates[i];
    }
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (counts[i] > counts[best]) best = i;
    return candidates[best];
}

std::string shownLine(std::string_view text) {
    std::string line(text.substr(0, text.find_first_of("\r\n")));
    if (line.size() > 120) {
        size_t cut = 117;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line = line.substr(0, cut) + "...";
    }
    for (char &c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return line;
}

const char *delimiterName(char d) { return d == ',' ? "\",\"" : d == ';' ? "\";\"" : "tab"; }

}  // namespace

std::optional<char> parseDelimiter(std::string_view text) {
    if (text == "," || text == "comma") return ',';
    if (text == ";" || text == "semicolon") return ';';
    if (text == "\t" || text == "tab") return '\t';
    return std::nullopt;
}

Status parseColumns(std::string_view list, std::vector<std::string> &columns) {
    columns.clear();
    size_t at = 0;
    while (true) {
        size_t comma = list.find(',', at);
        std::string name = trimmed(list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
        Column c = columnFor(name);
        if (name != "-" && (c.role == Role::Ignore || c.role == Role::PhoneKind || c.role == Role::PhoneValue))
            return Status::failure(PELM_ERR_INVALID_ARGUMENT,
                                   "\"" + name + "\" is no column name (name, first name, last name, fax, company, "
                                                 "note, groups, or - to pass a column over)");
        columns.push_back(name);
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    std::vector<Column> roles;
    for (const auto &n : columns) roles.push_back(columnFor(n));
    if (!knowsNameAndFax(roles))
        return Status::failure(PELM_ERR_INVALID_ARGUMENT, "the columns need a name (or first or last name) and a fax");
    return Status::success();
}

namespace {

// Turns the rows of a file into entries as the parser hands them over, each row once.
class RowReader {
public:
    RowReader(ImportReading &reading, std::vector<Column> columns) : reading_(reading), columns_(std::move(columns)) {}

    void row(const std::string_view *cells, size_t count, size_t line) {
        if (std::all_of(cells, cells + count, [](std::string_view f) { return blank(f); })) return;
        std::string_view name, given, middle, family, company, note;
        groups_.clear();
        faxes_.clear();
        kinds_.clear();
        values_.clear();
        labelled_.clear();
        bool extra = false;
        for (size_t i = 0; i < count; ++i) {
            const std::string_view cell = cells[i];
            if (i >= columns_.size()) {
                extra = extra || !blank(cell);
                continue;
            }
            const Column &c = columns_[i];
            switch (c.role) {
            case Role::Name: if (name.empty()) name = cell; break;
            case Role::First: if (given.empty()) given = cell; break;
            case Role::Middle: if (middle.empty()) middle = cell; break;
            case Role::Last: if (family.empty()) family = cell; break;
            case Role::Company: if (company.empty()) company = cell; break;
            case Role::Note: if (note.empty()) note = cell; break;
            case Role::Fax:
                if (!blank(cell)) faxes_.emplace_back(cell, c.label);
                break;
            case Role::Groups:
                for (auto &g : splitGroups(cell))
                    if (std::find(groups_.begin(), groups_.end(), g) == groups_.end()) groups_.push_back(g);
                break;
            case Role::LabelledGroups:
                // "* myContacts" and its kind are the program's own lists, not the user's groups.
                for (auto &g : splitLabelled(cell))
                    if (g.compare(0, 2, "* ") != 0 && std::find(groups_.begin(), groups_.end(), g) == groups_.end())
                        groups_.push_back(g);
                break;
            case Role::PhoneKind: kinds_[c.pair] = trimmed(cell); break;
            case Role::PhoneValue: values_[c.pair] = std::string(cell); break;
            case Role::Ignore: break;
            }
        }
        for (const auto &[pair, kind] : kinds_) {
            std::string lowerKind;
            for (char ch : kind) lowerKind.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
            if (lowerKind.find("fax") == std::string::npos || !values_.count(pair)) continue;
            for (std::string &number : splitLabelled(values_[pair]))
                faxes_.emplace_back(labelled_.emplace_back(std::move(number)), kind);
        }
        std::string fullName(name);
        if (fullName.empty()) {
            for (std::string_view part : {given, middle, family})
                if (!part.empty()) {
                    if (!fullName.empty()) fullName.push_back(' ');
                    fullName += part;
                }
        }
        // A company's own row often has no person's name.
        if (fullName.empty()) fullName = trimmedView(company);
        unique_.clear();
        for (const auto &f : faxes_)
            if (std::none_of(unique_.begin(), unique_.end(), [&](const auto &u) { return u.first == f.first; }))
                unique_.push_back(f);
        if (unique_.empty()) {
            reading_.passOver(line, std::move(fullName));
            return;
        }
        if (extra) {
            reading_.invalid.push_back({line, std::move(fullName), "more cells than the header row has columns"});
            return;
        }
        for (size_t i = 0; i < unique_.size(); ++i) {
            Entry entry;
            if (unique_.size() == 1) {
                entry.person.name = std::move(fullName);
            } else if (!fullName.empty()) {
                const std::string_view label = unique_[i].second;
                size_t same = std::count_if(unique_.begin(), unique_.end(), [&](const auto &u) { return u.second == label; });
                entry.person.name = nameWithLabel(fullName, !label.empty() && same == 1 ? std::string(label)
                                                                                        : "fax " + std::to_string(i + 1));
            }
            // Each made whole from its text and moved in: an empty string's assignment takes
            // the longer way of a replacement.
            entry.person.fax = std::string(unique_[i].first);
            entry.person.company = std::string(company);
            entry.person.note = std::string(note);
            entry.groups = groups_;
            reading_.offer(std::move(entry), line);
        }
    }

private:
    ImportReading &reading_;
    const std::vector<Column> columns_;
    // Kept from row to row for their room.
    std::vector<std::string> groups_;
    // Number and label, views of the row's cells, of the column labels, of `kinds_` and of
    // `labelled_`, none of which changes while the row's entries are made.
    std::vector<std::pair<std::string_view, std::string_view>> faxes_, unique_;
    std::map<int, std::string> kinds_, values_;
    std::deque<std::string> labelled_;  // numbers taken out of a cell of several; a deque keeps them in place
};

}  // namespace

Status readCsv(std::string_view bytes, const CsvOptions &options, ImportReading &reading) {
    reading = ImportReading{};
    DecodedText decoded;
    std::string_view text;
    if (Status s = decodeText(bytes, options.encoding, decoded, text); !s.ok()) return s;
    const char delimiter = options.delimiter.value_or(guessDelimiter(text));

    // A row per line, at most as many as a book holds: room for the entries once.
    size_t lines = 1;
    for (const char *at = text.data(), *end = at + text.size();
         (at = static_cast<const char *>(std::memchr(at, '\n', static_cast<size_t>(end - at)))) != nullptr; ++at)
        ++lines;
    reading.entries.reserve(std::min<size_t>(lines, 65535));

    std::optional<RowReader> reader;
    bool headerUnknown = false;
    Rows rows;
    if (!options.columns.empty()) {
        std::vector<Column> columns;
        for (const std::string &n : options.columns) columns.push_back(columnFor(n));
        reader.emplace(reading, std::move(columns));
        rows.onRow = [&, passOver = options.header](const std::string_view *cells, size_t count, size_t line) {
            if (rows.rows == 1 && passOver) return;
            reader->row(cells, count, line);
        };
    } else {
        rows.onRow = [&](const std::string_view *cells, size_t count, size_t line) {
            if (headerUnknown) return;
            if (!reader) {
                std::vector<Column> columns;
                for (size_t i = 0; i < count; ++i) columns.push_back(columnFor(cells[i]));
                headerUnknown = !knowsNameAndFax(columns);
                if (!headerUnknown) reader.emplace(reading, std::move(columns));
                return;
            }
            reader->row(cells, count, line);
        };
    }

    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0)
        return Status::failure(PELM_ERR_NO_MEMORY, "cannot start the CSV reader");
    csv_set_delim(&parser, static_cast<unsigned char>(delimiter));
    if (delimiter == '\t') csv_set_space_func(&parser, spaceOnly);
    // The parser's own state between rows, read from the fresh parser.
    const int rowStart = parser.pstate;
    bool good = true;
    // One physical line at a time, so that every row knows the line it starts on.
    for (size_t at = 0; good && at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + at, end - at);
        good = (parser.pstate == rowStart && parser.entry_pos == 0 && splitWholeLine(line, delimiter, rows)) ||
               csv_parse(&parser, line.data(), line.size(), onField, onRowEnd, &rows) == line.size();
        if (good) ++rows.line;
        at = end;
    }
    good = good && csv_fini(&parser, onField, onRowEnd, &rows) == 0;
    std::string why = good ? "" : csv_strerror(csv_error(&parser));
    csv_free(&parser);
    // What the rows gave counts only when the whole file was read as CSV.
    const auto refuse = [&reading](std::string message) {
        reading = ImportReading{};
        return Status::failure(PELM_ERR_INVALID_ARGUMENT, std::move(message));
    };
    if (!good)
        return refuse("line " + std::to_string(rows.rowOpen ? rows.rowLine : rows.nextRow) +
                      ": the CSV text is broken (" + why + ")");
    if (rows.rows == 0) return refuse("the file has no header row");
    if (headerUnknown)
        return refuse("line 1: \"" + shownLine(text) + "\" is no header with a name and a fax column; name the columns by position "
                      "with --columns (for example --columns name,fax,-,company, where - passes a column over) and add "
                      "--header when the first line is a header to pass over");
    reading.description = std::string("CSV, ") + delimiterName(delimiter) + ", " + encodingName(decoded.found);
    return Status::success();
}

std::string writeCsv(const std::vector<Entry> &entries) {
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

}  // namespace pelmora::exchange
