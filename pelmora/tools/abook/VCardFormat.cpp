/*
 * Reads vCard 3.0 and 4.0 text into address book entries and writes entries as such cards. On
 * reading, folded lines are joined, each is split into name, parameters and raw value, and the
 * properties between BEGIN and END are gathered in one Card, which END turns into one entry per
 * fax number. Values stay escaped until the code that knows their structure splits them, because
 * an escaped separator must not split. Errors carry the line number in the file, which is kept
 * through the unfolding.
 */
#include "pelmora/tools/abook/VCardFormat.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "pelmora/core/Utf16Field.h"

namespace pelmora::abook {
namespace {

// The lengths are compared first, which keeps strncasecmp within both views; these need not end in
// a zero byte.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Cuts spaces and tabs but no line breaks, so a break that came from an escape stays.
std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

struct LogicalLine {
    std::string text;
    size_t number;  // of its first physical line
};

// Unfolds the text: a line break followed by a space or tab continues the line before.
std::vector<LogicalLine> unfold(std::string_view text) {
    std::vector<LogicalLine> lines;
    size_t number = 0, at = 0;
    // The end position is included, so text that ends with a line feed yields one more, empty
    // line, and so does empty text; parseVCards skips blank lines.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        std::string_view physical = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!physical.empty() && physical.back() == '\r') physical.remove_suffix(1);
        ++number;
        // Just the one folding character is dropped, and further blanks belong to the text:
        // "NOTE:ab" followed by a line of two spaces and "c" becomes "NOTE:ab c". The joined line
        // keeps the number of its first part. With no line before it, an indented line stands on
        // its own.
        if (!physical.empty() && (physical[0] == ' ' || physical[0] == '\t') && !lines.empty())
            lines.back().text.append(physical.substr(1));
        else
            lines.push_back({std::string(physical), number});
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return lines;
}

struct Property {
    std::string name;                                               // upper case, group prefix removed
    std::vector<std::pair<std::string, std::string>> parameters;   // upper-case name, raw value
    std::string value;
};

// name *(";" param) ":" value, where parameter values may be quoted and hold ';' ':' ','.
std::optional<Property> splitProperty(const std::string &line) {
    Property p;
    size_t i = 0;
    while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '-' || line[i] == '.'))
        ++i;
    // A content line needs a name directly followed by a colon or semicolon; everything else is
    // refused, and the caller reports the line.
    if (i == 0 || i >= line.size() || (line[i] != ':' && line[i] != ';')) return std::nullopt;
    std::string name = line.substr(0, i);
    // The group prefix is cut at the last dot, so "item1.TEL" is treated as "TEL"; "item1." leaves
    // no name and is refused below.
    if (auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
    for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.empty()) return std::nullopt;
    p.name = name;
    // Each round starts on the semicolon before a parameter and ends on the next semicolon or on
    // the colon before the value.
    while (line[i] == ';') {
        ++i;
        size_t start = i;
        while (i < line.size() && line[i] != '=' && line[i] != ';' && line[i] != ':') ++i;
        std::string pname = trim(std::string_view(line).substr(start, i - start));
        for (char &c : pname) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string pvalue;
        bool bare = i >= line.size() || line[i] != '=';
        if (!bare) {
            ++i;
            bool quoted = false;
            // Within quotes, semicolon and colon are ordinary characters. The quotes themselves
            // are dropped, so TYPE="work,fax" is stored as work,fax and typesOf splits it later.
            while (i < line.size() && (quoted || (line[i] != ';' && line[i] != ':'))) {
                if (line[i] == '"') quoted = !quoted;
                else pvalue.push_back(line[i]);
                ++i;
            }
            if (quoted) return std::nullopt;
        }
        // The line ended within its parameters, so there is no value.
        if (i >= line.size()) return std::nullopt;
        // A bare parameter ("TEL;FAX:") is the old short form of a TYPE value.
        if (bare) p.parameters.emplace_back("TYPE", pname);
        else p.parameters.emplace_back(pname, pvalue);
    }
    if (i >= line.size() || line[i] != ':') return std::nullopt;
    // Kept raw: splitText has to see the backslashes to tell a separator from an escaped one.
    p.value = line.substr(i + 1);
    return p;
}

// Splits a value at unescaped separators and undoes the escapes of each part.
std::vector<std::string> splitText(std::string_view value, char separator) {
    // There is at least one part, even for an empty value. Splitting "a\,b,c" at the comma gives
    // "a,b" and "c"; an escaped n or N becomes a line break, and a lone backslash at the end
    // stays. Separator 0 turns splitting off.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            char n = value[++i];
            parts.back().push_back(n == 'n' || n == 'N' ? '\n' : n);
        } else if (separator && c == separator) {
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    return parts;
}

std::string unescape(std::string_view value) { return splitText(value, 0).front(); }

// Collects the types of all TYPE parameters, so "TYPE=work;TYPE=fax", "TYPE=work,fax" and the bare
// "WORK;FAX" all contain the fax type, in whatever case it was written.
std::vector<std::string> typesOf(const Property &p) {
    std::vector<std::string> types;
    for (const auto &[name, value] : p.parameters) {
        if (name != "TYPE") continue;
        for (const std::string &t : splitText(value, ','))
            if (!t.empty()) types.push_back(trim(t));
    }
    return types;
}

// The first parameter of that name counts; a missing one and an empty one look the same to the
// caller.
std::string parameter(const Property &p, const char *name) {
    for (const auto &[n, v] : p.parameters)
        if (n == name) return v;
    return {};
}

// What is known of the card being read. The line is that of its BEGIN, for errors and the origin
// of its entries. fn is already unescaped, while n stays raw for nameFromN to split.
struct Card {
    size_t line = 0;
    std::string version, fn, n, note;
    std::vector<std::string> faxes, organisation, categories;
};

Status failAt(size_t line, const std::string &why) {
    return Status::failure(PELM_ERR_INVALID_ARGUMENT, "line " + std::to_string(line) + ": " + why);
}

// The name from N when a card has no FN: prefix, given, additional, family, suffix.
std::string nameFromN(const std::string &raw) {
    auto parts = splitText(raw, ';');
    // Fills up or cuts to five parts so that the fixed indexes below exist. "Berg;Ann;;Dr.;" gives
    // "Dr. Ann Berg": the empty parts add no space.
    parts.resize(5);
    std::string name;
    for (size_t i : {3u, 1u, 2u, 0u, 4u}) {
        std::string part = trim(parts[i]);
        if (part.empty()) continue;
        if (!name.empty()) name.push_back(' ');
        name += part;
    }
    return name;
}

// Checks version and name before the fax numbers, so a card without a fax still has to be well
// formed; it is then counted and skipped, not treated as an error.
Status finishCard(const Card &card, VCardImport &result) {
    if (card.version.empty()) return failAt(card.line, "the card has no VERSION");
    std::string name = !card.fn.empty() ? card.fn : nameFromN(card.n);
    if (name.empty()) return failAt(card.line, "the card has no name (FN)");
    if (card.faxes.empty()) {
        ++result.cardsWithoutFax;
        return Status::success();
    }
    std::string company;
    // The organisation and its units become one text: "Works;Sales" is stored as "Works, Sales",
    // with empty parts left out.
    for (const std::string &part : card.organisation) {
        std::string t = trim(part);
        if (t.empty()) continue;
        if (!company.empty()) company += ", ";
        company += t;
    }
    // An entry holds one fax number, so a card with two gives two entries that share name,
    // company, note and groups.
    for (const std::string &fax : card.faxes) {
        AddressBookFile::ImportEntry entry;
        entry.person.name = name;
        entry.person.fax = fax;
        entry.person.company = company;
        entry.person.note = card.note;
        entry.groups = card.categories;
        entry.origin = "line " + std::to_string(card.line);
        result.entries.push_back(std::move(entry));
    }
    return Status::success();
}

Status takeProperty(const Property &p, size_t line, Card &card) {
    // The old 2.1 encodings have no place in 3.0 or 4.0; taking their bytes as text would
    // store garbage.
    std::string encoding = parameter(p, "ENCODING");
    // Refused only for the properties that are used below; an encoded photo, for example, does not
    // stop the import.
    if (!encoding.empty() && (p.name == "FN" || p.name == "N" || p.name == "TEL" || p.name == "ORG" ||
                              p.name == "NOTE" || p.name == "CATEGORIES"))
        return failAt(line, p.name + " uses ENCODING=" + encoding + ", which vCard 3.0 and 4.0 text does not");
    if (p.name == "VERSION") {
        std::string v = trim(p.value);
        if (v != "3.0" && v != "4.0") return failAt(line, "vCard version " + v + " is not supported (3.0 or 4.0)");
        card.version = v;
    } else if (p.name == "FN") {
        // The first FN with text is the name, and later ones are ignored. N below follows the same
        // rule but stays raw.
        if (card.fn.empty()) card.fn = trim(unescape(p.value));
    } else if (p.name == "N") {
        if (card.n.empty()) card.n = p.value;
    } else if (p.name == "TEL") {
        auto types = typesOf(p);
        bool fax = std::any_of(types.begin(), types.end(), [](const std::string &t) { return equalsIgnoringCase(t, "fax"); });
        if (!fax) return Status::success();
        std::string number = trim(unescape(p.value));
        // A number may be written as a URI: "tel:+1-555-0100;ext=5" is stored as "+1-555-0100".
        // Without a semicolon, find returns npos and the whole rest is kept.
        if (number.size() >= 4 && equalsIgnoringCase(std::string_view(number).substr(0, 4), "tel:")) {
            number = number.substr(4);
            number = number.substr(0, number.find(';'));  // URI parameters such as ;ext=
        }
        number = trim(number);
        // The same number listed twice in a card, perhaps under different types, would otherwise
        // give two equal entries.
        if (!number.empty() && std::find(card.faxes.begin(), card.faxes.end(), number) == card.faxes.end())
            card.faxes.push_back(number);
    } else if (p.name == "ORG") {
        if (card.organisation.empty()) card.organisation = splitText(p.value, ';');
    } else if (p.name == "NOTE") {
        std::string note = unescape(p.value);
        // Several notes are joined with a line break, as an entry has one note field.
        if (!card.note.empty()) card.note += "\n";
        card.note += note;
    } else if (p.name == "CATEGORIES") {
        for (const std::string &c : splitText(p.value, ',')) {
            std::string t = trim(c);
            if (!t.empty() && std::find(card.categories.begin(), card.categories.end(), t) == card.categories.end())
                card.categories.push_back(t);
        }
    }
    // Properties not named above are accepted and dropped.
    return Status::success();
}

// Backslash, comma, semicolon and line break are escaped in every text value, which both
// versions read back, whether the property is a single text, a list or a structure.
std::string escapeText(std::string_view text) {
    // A carriage return is left out and a line feed becomes "\n" in escaped form, so a CRLF inside
    // a note turns into one escaped break and cannot end the content line.
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') continue;
        else if (c == ',' || c == ';') out += {'\\', c};
        else out.push_back(c);
    }
    return out;
}

// Folds a content line at 75 octets without cutting a UTF-8 character.
void appendFolded(std::string &out, const std::string &line) {
    size_t at = 0, limit = 75;
    // A line of exactly 75 octets is not folded. One of 100 ASCII characters becomes 75, then a
    // space and the other 25.
    while (line.size() - at > limit) {
        // Starts at the first octet that no longer fits and moves back while it is a UTF-8
        // continuation byte (10xxxxxx). If the 75th and 76th octets form one character, the cut
        // falls after the 74th.
        size_t cut = at + limit;
        while (cut > at && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out.append(line, at, cut - at);
        out += "\r\n ";
        at = cut;
        limit = 74;  // the leading space counts
    }
    out.append(line, at, std::string::npos);
    out += "\r\n";
}

}  // namespace

Status parseVCards(std::string_view text, VCardImport &result) {
    result = VCardImport{};
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (!isValidUtf8(text)) return Status::failure(PELM_ERR_INVALID_TEXT, "the file is not UTF-8 text");
    // Holds a value exactly while the loop is between BEGIN and END; this is how nested cards,
    // stray text and a missing END are noticed.
    std::optional<Card> card;
    size_t cards = 0;
    for (const LogicalLine &l : unfold(text)) {
        if (trim(l.text).empty()) continue;
        auto p = splitProperty(l.text);
        if (!p) return failAt(l.number, "not a vCard content line");
        if (p->name == "BEGIN") {
            if (!equalsIgnoringCase(trim(p->value), "VCARD")) return failAt(l.number, "BEGIN of something other than a card");
            if (card) return failAt(l.number, "a card begins inside another card");
            card = Card{};
            card->line = l.number;
        } else if (p->name == "END") {
            if (!card || !equalsIgnoringCase(trim(p->value), "VCARD")) return failAt(l.number, "END without its card");
            // Entries are added card by card, so when a later card fails, the result already holds
            // those of the cards before it.
            if (Status s = finishCard(*card, result); !s.ok()) return s;
            card.reset();
            // Counts cards without a fax number too, so a file of nothing else is read
            // successfully with no entries.
            ++cards;
        } else if (!card) {
            return failAt(l.number, "text outside a card");
        } else if (Status s = takeProperty(*p, l.number, *card); !s.ok()) {
            return s;
        }
    }
    if (card) return failAt(card->line, "the card is not ended by END:VCARD");
    if (cards == 0) return Status::failure(PELM_ERR_INVALID_ARGUMENT, "the file holds no vCard");
    return Status::success();
}

// Any version other than 3 writes 4.0. Each line goes through appendFolded, which also adds its
// CRLF.
std::string writeVCards(const std::vector<AddressBookFile::ImportEntry> &entries, int version) {
    std::string out;
    for (const auto &e : entries) {
        appendFolded(out, "BEGIN:VCARD");
        appendFolded(out, version == 3 ? "VERSION:3.0" : "VERSION:4.0");
        appendFolded(out, "FN:" + escapeText(e.person.name));
        // Version 3.0 requires N. The whole name goes into its first part and the four others stay
        // empty; parseVCards takes the name from FN.
        if (version == 3) appendFolded(out, "N:" + escapeText(e.person.name) + ";;;;");
        appendFolded(out, "TEL;TYPE=fax:" + escapeText(e.person.fax));
        // The semicolon is escaped as well, so a company name is one part of ORG and comes back
        // unsplit.
        if (!e.person.company.empty()) appendFolded(out, "ORG:" + escapeText(e.person.company));
        if (!e.person.note.empty()) appendFolded(out, "NOTE:" + escapeText(e.person.note));
        if (!e.groups.empty()) {
            std::string line = "CATEGORIES:";
            // The commas between the names are written bare and those within a name escaped, which
            // lets takeProperty separate them again.
            for (size_t i = 0; i < e.groups.size(); ++i) line += (i ? "," : "") + escapeText(e.groups[i]);
            appendFolded(out, line);
        }
        appendFolded(out, "END:VCARD");
    }
    return out;
}

}  // namespace pelmora::abook
