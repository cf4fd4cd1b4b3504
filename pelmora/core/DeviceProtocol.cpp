#include "pelmora/core/DeviceProtocol.h"

#include <charconv>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "pelmora/core/Utf16Field.h"

namespace pelmora {
namespace {

using nlohmann::json;

Status garbage(const std::string &why) {
    return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device answered something unexpected (" + why + ")");
}

json parse(std::string_view body) {
    // Without exceptions: anything unparsable comes back as "discarded".
    return json::parse(body.begin(), body.end(), nullptr, false);
}

}  // namespace

std::string encodeStatus(bool readable) { return json{{"readable", readable}}.dump(); }

std::optional<bool> decodeStatus(std::string_view body) {
    json j = parse(body);
    if (!j.is_object()) return std::nullopt;
    auto it = j.find("readable");
    if (it == j.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::string encodeReadRequest(std::string_view password) {
    return json{{"password", std::string(password)}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> decodeReadRequest(std::string_view body) {
    json j = parse(body);
    if (!j.is_object()) return std::nullopt;
    auto it = j.find("password");
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Valid UTF-8 is written here, anything else (a damaged book's text) by the JSON writer itself,
// which replaces what is not UTF-8.
void appendJsonText(std::string &out, std::string_view text) {
    if (!isValidUtf8(text)) {
        out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
        return;
    }
    out += '"';
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        }
    }
    out.append(text, plain, std::string_view::npos);
    out += '"';
}

namespace {

void appendText(std::string &out, std::string_view text) { appendJsonText(out, text); }

void appendNumber(std::string &out, uint16_t value) {
    char digits[8];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}  // namespace

// Written straight out, byte for byte what the JSON writer makes of the same book (its
// objects' keys in sorted order): a device of tens of thousands of persons answers without
// building a document of them first.
std::string encodeDeviceBook(const AddressBook &book) {
    std::string out;
    out.reserve(32 + book.persons.size() * 64 + book.groups.size() * 256);
    out += "{\"groups\":[";
    for (size_t i = 0; i < book.groups.size(); ++i) {
        const Group &g = book.groups[i];
        out += i ? ",{\"id\":" : "{\"id\":";
        appendNumber(out, g.id);
        out += ",\"members\":[";
        for (size_t m = 0; m < g.members.size(); ++m) {
            if (m) out += ',';
            appendNumber(out, g.members[m]);
        }
        out += "],\"name\":";
        appendText(out, g.name);
        out += '}';
    }
    out += "],\"persons\":[";
    for (size_t i = 0; i < book.persons.size(); ++i) {
        const Person &p = book.persons[i];
        out += i ? ",{\"fax\":" : "{\"fax\":";
        appendText(out, p.fax);
        out += ",\"id\":";
        appendNumber(out, p.id);
        out += ",\"name\":";
        appendText(out, p.name);
        out += '}';
    }
    out += "]}";
    return out;
}

namespace {

// What the answer held, gathered as the parser reads it and judged once it has read all of
// it, in the order and with the words of a check of the whole document: an answer that is
// not JSON is that, wherever its first odd entry stood. Of a key given twice in one object
// the last counts, as in a parsed document.
struct Field {
    bool given = false;
    std::optional<std::string> text;     // when it is a text
    std::optional<uint16_t> id;          // when it is a number that can be an id
};

struct Entry {
    bool object = false;
    Field id, name, fax;
    bool membersGiven = false, membersArray = false, memberInvalid = false;
    size_t memberCount = 0;
    std::vector<uint16_t> members;
};

// Entries past the most an answer may hold are counted, not kept: such an answer is refused.
struct Collection {
    bool given = false, array = false;
    size_t count = 0;
    std::vector<Entry> entries;
};

class AnswerReader {
public:
    bool rootObject = false;
    Collection persons, groups;

    // The parser's events.
    bool null() { return scalar(Field{true, std::nullopt, std::nullopt}); }
    bool boolean(bool) { return scalar(Field{true, std::nullopt, std::nullopt}); }
    bool number_integer(int64_t v) {
        return scalar(Field{true, std::nullopt, v >= 1 && v <= 65535 ? std::optional<uint16_t>(v) : std::nullopt});
    }
    bool number_unsigned(uint64_t v) {
        return scalar(Field{true, std::nullopt, v >= 1 && v <= 65535 ? std::optional<uint16_t>(v) : std::nullopt});
    }
    bool number_float(double, const std::string &) { return scalar(Field{true, std::nullopt, std::nullopt}); }
    bool string(std::string &text) { return scalar(Field{true, std::move(text), std::nullopt}); }
    bool binary(json::binary_t &) { return scalar(Field{true, std::nullopt, std::nullopt}); }
    bool start_object(size_t) { return open(true); }
    bool start_array(size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string &name) {
        key_ = std::move(name);
        return true;
    }
    bool parse_error(size_t, const std::string &, const json::exception &) { return false; }

private:
    enum class Place { Top, Root, Persons, Groups, Entry, Members, Skipped };
    std::vector<Place> places_{Place::Top};
    std::string key_;
    Collection *collection_ = nullptr;  // the one whose entries are read

    Entry &entry() { return collection_->entries.back(); }
    // A new entry of the collection read; false when it is one past the most kept.
    bool addEntry() {
        if (++collection_->count > 65535) return false;
        collection_->entries.emplace_back();
        return true;
    }
    bool personEntry() const { return collection_ == &persons; }

    // A value that is not an object or an array, where it stands.
    bool scalar(Field value) {
        switch (places_.back()) {
        case Place::Root:
            if (key_ == "persons") persons = Collection{true, false, 0, {}};
            else if (key_ == "groups") groups = Collection{true, false, 0, {}};
            break;
        case Place::Persons:
        case Place::Groups: addEntry(); break;
        case Place::Entry:
            if (key_ == "id") entry().id = std::move(value);
            else if (key_ == "name") entry().name = std::move(value);
            else if (key_ == "fax" && personEntry()) entry().fax = std::move(value);
            else if (key_ == "members" && !personEntry()) setMembers(false);
            break;
        case Place::Members: addMember(value.id); break;
        default: break;
        }
        return true;
    }

    void setMembers(bool array) {
        Entry &e = entry();
        e.membersGiven = true;
        e.membersArray = array;
        e.memberInvalid = false;
        e.memberCount = 0;
        e.members.clear();
    }

    void addMember(std::optional<uint16_t> id) {
        Entry &e = entry();
        // Past the most a group holds the answer is refused whatever the ids are.
        if (++e.memberCount > PELM_FAX_GROUP_MAX_MEMBERS) return;
        if (id) e.members.push_back(*id);
        else e.memberInvalid = true;
    }

    bool open(bool object) {
        Place at = places_.back(), next = Place::Skipped;
        switch (at) {
        case Place::Top: rootObject = object; next = object ? Place::Root : Place::Skipped; break;
        case Place::Root:
            if (key_ == "persons" || key_ == "groups") {
                Collection &c = key_ == "persons" ? persons : groups;
                c = Collection{true, !object, 0, {}};
                if (!object) {
                    collection_ = &c;
                    next = &c == &persons ? Place::Persons : Place::Groups;
                }
            }
            break;
        case Place::Persons:
        case Place::Groups:
            if (addEntry() && object) {
                entry().object = true;
                next = Place::Entry;
            }
            break;
        case Place::Entry:
            if (key_ == "id") entry().id = Field{true, std::nullopt, std::nullopt};
            else if (key_ == "name") entry().name = Field{true, std::nullopt, std::nullopt};
            else if (key_ == "fax" && personEntry()) entry().fax = Field{true, std::nullopt, std::nullopt};
            else if (key_ == "members" && !personEntry()) {
                setMembers(!object);
                if (!object) next = Place::Members;
            }
            break;
        case Place::Members: addMember(std::nullopt); break;
        case Place::Skipped: break;
        }
        places_.push_back(next);
        return true;
    }

    bool close() {
        places_.pop_back();
        return true;
    }
};

// The answer in the form encodeDeviceBook writes, read without the general parser: no
// spaces, the keys in that order, ids of at most five digits, texts without \u escapes.
// False at the first byte that leaves that form, which the parser then reads from the start;
// what this reads, the parser would read alike.
class WrittenForm {
public:
    explicit WrittenForm(std::string_view body) : at_(body.data()), end_(body.data() + body.size()) {}

    bool read(Collection &persons, Collection &groups) {
        persons = groups = Collection{true, true, 0, {}};
        if (!take("{\"groups\":[")) return false;
        if (!next(']'))
            do {
                if (!group(groups)) return false;
            } while (take(","));
        if (!take("],\"persons\":[")) return false;
        if (!next(']'))
            do {
                if (!person(persons)) return false;
            } while (take(","));
        return take("]}") && at_ == end_;
    }

private:
    const char *at_, *end_;

    bool next(char c) const { return at_ < end_ && *at_ == c; }
    bool take(std::string_view literal) {
        if (static_cast<size_t>(end_ - at_) < literal.size() || std::string_view(at_, literal.size()) != literal)
            return false;
        at_ += literal.size();
        return true;
    }
    // A number of one to five digits without a leading zero, as a field that holds an id when
    // it is in the ids' range.
    bool number(Field &field) {
        const char *start = at_;
        unsigned value = 0;
        while (at_ < end_ && *at_ >= '0' && *at_ <= '9' && at_ - start < 6) value = value * 10 + unsigned(*at_++ - '0');
        size_t digits = static_cast<size_t>(at_ - start);
        if (digits == 0 || digits > 5 || (digits > 1 && *start == '0')) return false;
        field = Field{true, std::nullopt, value >= 1 && value <= 65535 ? std::optional<uint16_t>(value) : std::nullopt};
        return true;
    }
    bool text(Field &field) {
        if (!take("\"")) return false;
        std::string out;
        const char *plain = at_;
        while (at_ < end_ && *at_ != '"') {
            const auto c = static_cast<unsigned char>(*at_);
            if (c < 0x20) return false;
            if (c != '\\') {
                ++at_;
                continue;
            }
            out.append(plain, at_);
            if (end_ - at_ < 2) return false;
            switch (at_[1]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default: return false;
            }
            at_ += 2;
            plain = at_;
        }
        if (at_ == end_) return false;
        out.append(plain, at_++);
        // The parser refuses a text that is not UTF-8; whatever this is unsure of goes to it.
        if (!isValidUtf8(out)) return false;
        field = Field{true, std::move(out), std::nullopt};
        return true;
    }
    static Entry *add(Collection &c) {
        if (++c.count > 65535) return nullptr;
        Entry &e = c.entries.emplace_back();
        e.object = true;
        return &e;
    }
    bool group(Collection &c) {
        Entry scratch, *e = add(c);
        if (!e) e = &scratch;
        if (!take("{\"id\":") || !number(e->id) || !take(",\"members\":[")) return false;
        e->membersGiven = e->membersArray = true;
        if (!next(']'))
            do {
                Field member;
                if (!number(member)) return false;
                if (++e->memberCount > PELM_FAX_GROUP_MAX_MEMBERS) continue;
                if (member.id) e->members.push_back(*member.id);
                else e->memberInvalid = true;
            } while (take(","));
        return take("],\"name\":") && text(e->name) && take("}");
    }
    bool person(Collection &c) {
        Entry scratch, *e = add(c);
        if (!e) e = &scratch;
        return take("{\"fax\":") && text(e->fax) && take(",\"id\":") && number(e->id) && take(",\"name\":") &&
               text(e->name) && take("}");
    }
};

}  // namespace

Status decodeDeviceBook(std::string_view body, AddressBook &book) {
    AnswerReader answer;
    answer.rootObject = WrittenForm(body).read(answer.persons, answer.groups);
    if (!answer.rootObject) {
        answer = AnswerReader();
        if (!json::sax_parse(body.begin(), body.end(), &answer)) return garbage("not JSON");
    }
    if (!answer.rootObject) return garbage("not an address book");
    if (!answer.persons.array || !answer.groups.array) return garbage("no persons or groups");
    if (answer.persons.count > 65535 || answer.groups.count > 65535)
        return garbage("too many entries");
    AddressBook result;
    result.persons.reserve(answer.persons.entries.size());
    result.groups.reserve(answer.groups.entries.size());
    std::vector<bool> ids(65536, false);
    auto unique = [&](const Field &id) {
        if (!id.id || ids[*id.id]) return false;
        ids[*id.id] = true;
        return true;
    };
    auto fits = [](const Field &field, size_t size) { return field.text && fitsField(*field.text, size); };
    for (Entry &e : answer.persons.entries) {
        if (!e.object) return garbage("a person is not an object");
        if (!unique(e.id)) return garbage("a person without a unique id");
        if (!fits(e.name, PELM_NAME_FIELD_SIZE) || !fits(e.fax, PELM_FAX_FIELD_SIZE))
            return garbage("a person's name or fax number does not fit");
        Person p;
        p.id = *e.id.id;
        p.name = std::move(*e.name.text);
        p.fax = std::move(*e.fax.text);
        result.persons.push_back(std::move(p));
    }
    ids.assign(ids.size(), false);
    for (Entry &e : answer.groups.entries) {
        if (!e.object) return garbage("a group is not an object");
        if (!unique(e.id)) return garbage("a group without a unique id");
        if (!fits(e.name, PELM_NAME_FIELD_SIZE)) return garbage("a group's name does not fit");
        if (!e.membersArray || e.memberCount > PELM_FAX_GROUP_MAX_MEMBERS) return garbage("a group's members");
        if (e.memberInvalid) return garbage("a member id");
        result.groups.push_back(Group{*e.id.id, std::move(*e.name.text), std::move(e.members)});
    }
    book = std::move(result);
    return Status::success();
}

}  // namespace pelmora
