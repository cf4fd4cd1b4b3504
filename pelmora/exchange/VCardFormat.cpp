#include "pelmora/exchange/VCardFormat.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "pelmora/core/Utf16Field.h"

namespace pelmora::exchange {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    for (size_t i = 0; i + part.size() <= text.size(); ++i)
        if (equalsIgnoringCase(text.substr(i, part.size()), part)) return true;
    return false;
}

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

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

// Whether the part of a content line before its value names quoted-printable, whose lines
// go on after a final "=" instead of after a folding space.
bool isQuotedPrintableLine(std::string_view line) {
    size_t colon = line.find(':');
    return colon != std::string_view::npos && containsIgnoringCase(line.substr(0, colon), "QUOTED-PRINTABLE");
}

// Unfolds the text: a line break followed by a space or tab continues the line before, and so
// does every line after a quoted-printable one that ends in "=" (a soft line break).
std::vector<LogicalLine> unfold(std::string_view text) {
    std::vector<LogicalLine> lines;
    size_t number = 0, at = 0;
    bool softBreak = false;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        std::string_view physical = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!physical.empty() && physical.back() == '\r') physical.remove_suffix(1);
        ++number;
        if (softBreak) {
            lines.back().text.pop_back();  // the "="
            lines.back().text.append(physical);
        } else if (!physical.empty() && (physical[0] == ' ' || physical[0] == '\t') && !lines.empty()) {
            lines.back().text.append(physical.substr(1));
        } else {
            lines.push_back({std::string(physical), number});
        }
        softBreak = !lines.empty() && !lines.back().text.empty() && lines.back().text.back() == '=' &&
                    isQuotedPrintableLine(lines.back().text);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return lines;
}

struct Property {
    std::string group;                                            // "item1" of "item1.TEL", upper case
    std::string name;                                             // upper case
    std::vector<std::pair<std::string, std::string>> parameters;  // upper-case name, raw value
    std::string value;                                            // raw bytes
};

// [group "."] name *(";" param) ":" value, where parameter values may be quoted and hold
// ';' ':' ','.
std::optional<Property> splitProperty(const std::string &line) {
    Property p;
    size_t i = 0;
    while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '-' || line[i] == '.' ||
                               line[i] == '_'))
        ++i;
    if (i == 0 || i >= line.size() || (line[i] != ':' && line[i] != ';')) return std::nullopt;
    std::string name = upper(line.substr(0, i));
    if (auto dot = name.rfind('.'); dot != std::string::npos) {
        p.group = name.substr(0, dot);
        name = name.substr(dot + 1);
    }
    if (name.empty()) return std::nullopt;
    p.name = name;
    while (line[i] == ';') {
        ++i;
        size_t start = i;
        while (i < line.size() && line[i] != '=' && line[i] != ';' && line[i] != ':') ++i;
        std::string pname = upper(trim(std::string_view(line).substr(start, i - start)));
        std::string pvalue;
        bool bare = i >= line.size() || line[i] != '=';
        if (!bare) {
            ++i;
            bool quoted = false;
            while (i < line.size() && (quoted || (line[i] != ';' && line[i] != ':'))) {
                if (line[i] == '"') quoted = !quoted;
                else pvalue.push_back(line[i]);
                ++i;
            }
            if (quoted) return std::nullopt;
        }
        if (i >= line.size()) return std::nullopt;
        // 2.1 writes parameters without a name: "TEL;FAX;WORK:", "NOTE;QUOTED-PRINTABLE:".
        if (bare && (pname == "QUOTED-PRINTABLE" || pname == "BASE64" || pname == "8BIT" || pname == "7BIT"))
            p.parameters.emplace_back("ENCODING", pname);
        else if (bare)
            p.parameters.emplace_back("TYPE", pname);
        else
            p.parameters.emplace_back(pname, pvalue);
    }
    if (i >= line.size() || line[i] != ':') return std::nullopt;
    p.value = line.substr(i + 1);
    return p;
}

std::string parameter(const Property &p, const char *name) {
    for (const auto &[n, v] : p.parameters)
        if (n == name) return v;
    return {};
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "=XX" is a byte; an "=" that starts no such pair stays as it is.
std::string decodeQuotedPrintable(std::string_view raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        int hi = -1, lo = -1;
        if (raw[i] == '=' && i + 2 < raw.size() && (hi = hexDigit(raw[i + 1])) >= 0 && (lo = hexDigit(raw[i + 2])) >= 0) {
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(raw[i]);
        }
    }
    return out;
}

struct TextReading {
    int version = 4;  // 21, 3 or 4
    Encoding encoding = Encoding::Detect;
};

// The value as UTF-8: quoted-printable undone, then the character set applied. Nothing when
// the bytes are no text in it.
std::optional<std::string> valueText(const Property &p, const TextReading &r, std::string &why) {
    std::string bytes = p.value;
    std::string encoding = upper(parameter(p, "ENCODING"));
    if (encoding == "QUOTED-PRINTABLE") {
        bytes = decodeQuotedPrintable(bytes);
    } else if (!encoding.empty() && encoding != "8BIT" && encoding != "7BIT") {
        why = p.name + " is written as " + encoding + ", not as text";
        return std::nullopt;
    }
    std::string charset = parameter(p, "CHARSET");
    std::optional<std::string> text;
    if (!charset.empty() && !equalsIgnoringCase(charset, "UTF-8")) {
        text = decodeCharset(bytes, charset);
        if (!text) why = p.name + " is not " + charset + " text";
    } else if (!charset.empty() || r.encoding == Encoding::Utf8 || (r.encoding == Encoding::Detect && isValidUtf8(bytes))) {
        if (isValidUtf8(bytes)) text = bytes;
        else why = p.name + " is not UTF-8 text";
    } else {
        DecodedText decoded;
        Status s = decodeText(bytes, r.encoding == Encoding::Detect ? Encoding::Windows1252 : r.encoding, decoded);
        if (s.ok()) text = decoded.text;
        else why = p.name + " is not " + encodingName(r.encoding) + " text";
    }
    if (!text) return std::nullopt;
    // Cards cut lines with CRLF; the book keeps one line break.
    std::string out;
    for (size_t i = 0; i < text->size(); ++i)
        if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n')) out.push_back((*text)[i]);
    return out;
}

// Splits a value at unescaped separators and undoes the escapes of each part. 2.1 knows only
// "\;" (and writers escape "\" and "," too); other backslashes are text there.
std::vector<std::string> splitText(std::string_view value, char separator, int version) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            char n = value[i + 1];
            if (version == 21 && n != ';' && n != '\\' && n != ',') {
                parts.back().push_back(c);
                continue;
            }
            ++i;
            parts.back().push_back(n == 'n' || n == 'N' ? '\n' : n);
        } else if (separator && c == separator) {
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    return parts;
}

std::string unescape(std::string_view value, int version) { return splitText(value, 0, version).front(); }

std::vector<std::string> typesOf(const Property &p, int version) {
    std::vector<std::string> types;
    for (const auto &[name, value] : p.parameters) {
        if (name != "TYPE") continue;
        for (const std::string &t : splitText(value, ',', version))
            if (!trim(t).empty()) types.push_back(lower(trim(t)));
    }
    return types;
}

// A label of the kind "_$!<WorkFAX>!$_" is one of the address book program's own; anything
// else is what the user typed.
std::string labelText(const std::string &raw) {
    std::string label = trim(raw);
    if (label.size() > 8 && label.compare(0, 4, "_$!<") == 0 && label.compare(label.size() - 4, 4, ">!$_") == 0) {
        label = label.substr(4, label.size() - 8);
        std::string l = lower(label);
        if (l == "workfax") return "work";
        if (l == "homefax") return "home";
        if (l == "otherfax") return "other";
        return l;
    }
    return label;
}

struct Tel {
    std::string group, number, label;
    std::vector<std::string> types;
};

struct Card {
    size_t line = 0;
    std::string version, fn, n, note, problem;
    std::vector<Tel> tels;
    std::map<std::string, std::string> labels;  // by property group
    std::vector<std::string> organisation, categories;
};

Status failAt(size_t line, const std::string &why) {
    return Status::failure(PELM_ERR_INVALID_ARGUMENT, "line " + std::to_string(line) + ": " + why);
}

// The name from N when a card has no FN: prefix, given, additional, family, suffix.
std::string nameFromN(const std::string &raw, int version) {
    auto parts = splitText(raw, ';', version);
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

int versionNumber(const std::string &v) { return v == "2.1" ? 21 : v == "3.0" ? 3 : 4; }

// What tells a fax number apart from the card's others: its label, else its kind of place.
std::string distinguishingLabel(const Tel &tel) {
    if (!tel.label.empty()) return tel.label;
    for (const std::string &t : tel.types)
        if (t == "work" || t == "home" || t == "cell" || t == "car" || t == "other" || t == "main") return t;
    return {};
}

void finishCard(const Card &card, ImportReading &reading) {
    const int version = versionNumber(card.version);
    std::string company;
    for (const std::string &part : card.organisation) {
        std::string t = trim(part);
        if (t.empty()) continue;
        if (!company.empty()) company += ", ";
        company += t;
    }
    std::string name = !card.fn.empty() ? card.fn : nameFromN(card.n, version);
    // A company's own card often has only ORG.
    if (name.empty()) name = company;

    std::vector<const Tel *> faxes;
    for (const Tel &tel : card.tels) {
        bool fax = std::find(tel.types.begin(), tel.types.end(), "fax") != tel.types.end() ||
                   containsIgnoringCase(tel.label, "fax");
        auto labelled = card.labels.find(tel.group);
        if (!tel.group.empty() && labelled != card.labels.end() && containsIgnoringCase(labelled->second, "fax"))
            fax = true;
        if (!fax || tel.number.empty()) continue;
        bool seen = false;
        for (const Tel *f : faxes) seen = seen || f->number == tel.number;
        if (!seen) faxes.push_back(&tel);
    }
    // A contact without a fax number is no entry of a fax book, whatever else is wrong with it.
    if (faxes.empty()) {
        reading.passOver(card.line, name);
        return;
    }
    if (!card.problem.empty()) {
        reading.invalid.push_back({card.line, name, card.problem});
        return;
    }
    if (name.empty()) {
        reading.invalid.push_back({card.line, "", "no name (the card has no FN, N or ORG)"});
        return;
    }
    std::vector<std::string> labels;
    for (const Tel *f : faxes) {
        std::string label = distinguishingLabel(*f);
        if (label.empty()) {
            auto labelled = card.labels.find(f->group);
            if (!f->group.empty() && labelled != card.labels.end()) label = labelText(labelled->second);
        }
        labels.push_back(label);
    }
    for (size_t i = 0; i < faxes.size(); ++i) {
        Entry entry;
        entry.person.name = name;
        if (faxes.size() > 1) {
            std::string label = labels[i];
            bool unique = !label.empty() && std::count(labels.begin(), labels.end(), label) == 1;
            entry.person.name = nameWithLabel(name, unique ? label : "fax " + std::to_string(i + 1));
        }
        entry.person.fax = faxes[i]->number;
        entry.person.company = company;
        entry.person.note = card.note;
        entry.groups = card.categories;
        reading.offer(std::move(entry), card.line);
    }
}

bool isTextProperty(const std::string &name) {
    return name == "FN" || name == "N" || name == "TEL" || name == "ORG" || name == "NOTE" || name == "CATEGORIES" ||
           name == "X-ABLABEL" || name == "VERSION";
}

void takeProperty(const Property &p, TextReading &r, Card &card) {
    if (!isTextProperty(p.name)) return;
    std::string why;
    auto text = valueText(p, r, why);
    if (!text) {
        if (card.problem.empty() && p.name != "X-ABLABEL") card.problem = "not valid text: " + why;
        return;
    }
    const std::string &value = *text;
    if (p.name == "VERSION") {
        std::string v = trim(value);
        if (v != "2.1" && v != "3.0" && v != "4.0") {
            if (card.problem.empty()) card.problem = "vCard version " + v + " is not supported (2.1, 3.0 or 4.0)";
            v = "4.0";
        }
        card.version = v;
        r.version = versionNumber(v);
    } else if (p.name == "FN") {
        if (card.fn.empty()) card.fn = trim(unescape(value, r.version));
    } else if (p.name == "N") {
        if (card.n.empty()) card.n = value;
    } else if (p.name == "TEL") {
        Tel tel;
        tel.group = p.group;
        tel.types = typesOf(p, r.version);
        tel.label = trim(parameter(p, "LABEL"));  // 4.0 may put the label on the property
        std::string number = trim(unescape(value, r.version));
        if (number.size() >= 4 && equalsIgnoringCase(std::string_view(number).substr(0, 4), "tel:")) {
            number = number.substr(4);
            number = number.substr(0, number.find(';'));  // URI parameters such as ;ext=
        }
        tel.number = trim(number);
        card.tels.push_back(std::move(tel));
    } else if (p.name == "X-ABLABEL") {
        if (!p.group.empty()) card.labels[p.group] = unescape(value, r.version);
    } else if (p.name == "ORG") {
        if (card.organisation.empty()) card.organisation = splitText(value, ';', r.version);
    } else if (p.name == "NOTE") {
        std::string note = unescape(value, r.version);
        if (!card.note.empty()) card.note += "\n";
        card.note += note;
    } else if (p.name == "CATEGORIES") {
        for (const std::string &c : splitText(value, ',', r.version)) {
            std::string t = trim(c);
            if (!t.empty() && std::find(card.categories.begin(), card.categories.end(), t) == card.categories.end())
                card.categories.push_back(t);
        }
    }
}

// Backslash, comma, semicolon and line break are escaped in every text value, which every
// version reads back, whether the property is a single text, a list or a structure.
std::string escapeText(std::string_view text, bool newlines = true) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n' && newlines) out += "\\n";
        else if (c == '\r') continue;
        else if (c == ',' || c == ';') out += {'\\', c};
        else out.push_back(c);
    }
    return out;
}

// 2.1 knows one escape, "\;"; a comma or a backslash is text there, and a 2.1 reader shows
// "\," as it stands. A backslash is doubled only where a reader would take it for an escape:
// before ";", "," or another backslash, and at the end of a value that a structure's ";" may follow.
// `listItem` escapes the comma too, where it separates the items of a list.
std::string escapeText21(std::string_view text, bool listItem = false) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            char next = i + 1 < text.size() ? text[i + 1] : ';';
            out += next == ';' || next == ',' || next == '\\' ? "\\\\" : "\\";
        } else if (c == '\r') {
            continue;
        } else if (c == ';' || (c == ',' && listItem)) {
            out += {'\\', c};
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Folds a content line at 75 octets without cutting a UTF-8 character.
void appendFolded(std::string &out, const std::string &line) {
    size_t at = 0, limit = 75;
    while (line.size() - at > limit) {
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

// A 2.1 property: plain when the text is short printable ASCII, else quoted-printable UTF-8
// with soft line breaks, since 2.1 readers do not agree on folding.
void append21(std::string &out, const std::string &name, const std::string &escaped) {
    bool plain = name.size() + 1 + escaped.size() <= 75;
    for (char c : escaped) plain = plain && c >= 0x20 && c < 0x7F && c != '=';
    if (plain) {
        out += name + ":" + escaped + "\r\n";
        return;
    }
    std::string line = name + ";CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:";
    static const char hex[] = "0123456789ABCDEF";
    size_t lineStart = out.size();
    out += line;
    for (char c : escaped) {
        auto b = static_cast<unsigned char>(c);
        std::string piece;
        if (b == '\n') piece = "=0D=0A";
        else if (b >= 0x21 && b < 0x7F && b != '=') piece = std::string(1, c);
        else piece = {'=', hex[b >> 4], hex[b & 15]};
        if (out.size() - lineStart + piece.size() > 74) {
            out += "=\r\n";
            lineStart = out.size();
        }
        out += piece;
    }
    out += "\r\n";
}

}  // namespace

Status readVCards(std::string_view bytes, Encoding encoding, ImportReading &reading) {
    reading = ImportReading{};
    std::string converted;
    if (hasUtf16Mark(bytes) || encoding == Encoding::Utf16) {
        DecodedText decoded;
        if (Status s = decodeText(bytes, Encoding::Utf16, decoded); !s.ok()) return s;
        converted = std::move(decoded.text);
        bytes = converted;
        encoding = Encoding::Utf8;
    } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
        if (encoding == Encoding::Detect) encoding = Encoding::Utf8;
    }
    std::optional<Card> card;
    TextReading r;
    r.encoding = encoding;
    size_t cards = 0;
    std::string versions;
    for (const LogicalLine &l : unfold(bytes)) {
        if (trim(l.text).empty()) continue;
        auto p = splitProperty(l.text);
        if (!p) return failAt(l.number, "not a vCard content line");
        if (p->name == "BEGIN") {
            if (!equalsIgnoringCase(trim(p->value), "VCARD")) {
                if (card) continue;  // an embedded object of another kind; its lines are passed over
                return failAt(l.number, "BEGIN of something other than a card");
            }
            if (card) return failAt(l.number, "a card begins inside another card");
            card = Card{};
            card->line = l.number;
            r.version = 4;
        } else if (p->name == "END") {
            if (!card) return failAt(l.number, "END without its card");
            if (!equalsIgnoringCase(trim(p->value), "VCARD")) continue;
            if (card->version.empty()) {
                card->version = "4.0";
                if (card->problem.empty()) card->problem = "the card has no VERSION";
            }
            if (versions.find(card->version) == std::string::npos) versions += (versions.empty() ? "" : ", ") + card->version;
            finishCard(*card, reading);
            card.reset();
            ++cards;
        } else if (!card) {
            return failAt(l.number, "text outside a card");
        } else {
            takeProperty(*p, r, *card);
        }
    }
    if (card) return failAt(card->line, "the card is not ended by END:VCARD");
    if (cards == 0) return Status::failure(PELM_ERR_INVALID_ARGUMENT, "the file holds no vCard");
    reading.description = "vCard " + versions;
    return Status::success();
}

std::string writeVCards(const std::vector<Entry> &entries, int version) {
    std::string out;
    for (const auto &e : entries) {
        std::vector<std::pair<std::string, std::string>> lines;
        // 2.1 has no "\n"; its line breaks travel quoted-printable.
        const auto escaped = [version](const std::string &text, bool listItem = false) {
            return version == 21 ? escapeText21(text, listItem) : escapeText(text);
        };
        lines.emplace_back("FN", escaped(e.person.name));
        if (version != 4) lines.emplace_back("N", escaped(e.person.name) + ";;;;");
        lines.emplace_back(version == 21 ? "TEL;FAX" : "TEL;TYPE=fax", escaped(e.person.fax));
        if (!e.person.company.empty()) lines.emplace_back("ORG", escaped(e.person.company));
        if (!e.person.note.empty()) lines.emplace_back("NOTE", escaped(e.person.note));
        if (!e.groups.empty()) {
            std::string list;
            for (size_t i = 0; i < e.groups.size(); ++i) list += (i ? "," : "") + escaped(e.groups[i], true);
            lines.emplace_back("CATEGORIES", list);
        }
        appendFolded(out, "BEGIN:VCARD");
        appendFolded(out, version == 21 ? "VERSION:2.1" : version == 3 ? "VERSION:3.0" : "VERSION:4.0");
        for (const auto &[name, value] : lines) {
            if (version == 21) append21(out, name, value);
            else appendFolded(out, name + ":" + value);
        }
        appendFolded(out, "END:VCARD");
    }
    return out;
}

}  // namespace pelmora::exchange
