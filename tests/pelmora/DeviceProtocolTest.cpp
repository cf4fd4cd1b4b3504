// What the library accepts from a device: every answer is checked before a record is made.
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pelmora/Pelmora.h"
#include "pelmora/core/DeviceProtocol.h"
#include "pelmora/core/DeviceSettings.h"
#include "pelmora/core/FaxJob.h"
#include "pelmora/core/Utf16Field.h"

namespace pelmora {
namespace {

// Runs the device protocol's encoders and decoders on hand-made books, JSON bodies, fax uploads
// and addresses, and compares status codes, messages and decoded records. Two helpers built on the
// general JSON library serve as yardsticks: the encoder must match the first byte for byte, and
// the decoder must match the second in code, wording and records. Where a book may be refused, the
// target starts with one person in it, so a decoder that touches the caller's book on failure is
// caught. The tests share no state and can run in any order.
TEST(DeviceProtocol, ABookSurvivesTheWayThere) {
    AddressBook book;
    book.persons = {Person{7, "Zoë \"Z\"", "+1 (555) 0100", "not sent", "not sent", 1}, Person{65535, "Top", "1", "", "", 0}};
    // The members stand in descending order and include the highest id, so a decoder that sorts
    // them or narrows ids too far fails the comparison at the end.
    book.groups = {Group{3, "G", {65535, 7}}};
    AddressBook back;
    // ASSERT rather than EXPECT, because the lines below index into the decoded book and must not
    // run on an empty one.
    ASSERT_TRUE(decodeDeviceBook(encodeDeviceBook(book), back).ok());
    ASSERT_EQ(back.persons.size(), 2u);
    EXPECT_EQ(back.persons[0].id, 7);
    EXPECT_EQ(back.persons[0].name, "Zoë \"Z\"");
    EXPECT_EQ(back.persons[0].fax, "+1 (555) 0100");
    EXPECT_EQ(back.persons[0].company, "") << "the device's address book has no company or note";
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // a further macro argument.
    EXPECT_EQ(back.groups.at(0).members, (std::vector<uint16_t>{65535, 7}));
}

TEST(DeviceProtocol, HostileAnswersAreRefusedWithoutACrash) {
    // Balanced brackets make this well-formed JSON, so it must be refused for its shape and not
    // for its syntax. The depth of 200000 would exhaust the stack of a reader that calls itself
    // once per level.
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    std::string manyMembers = R"({"persons":[],"groups":[{"id":1,"name":"g","members":[)";
    // Each member is the valid id 1, so the number of members is the one thing to refuse here.
    for (int i = 0; i < 206; ++i) manyMembers += (i ? ",1" : "1");
    manyMembers += "]}]}";
    const std::vector<std::string> bodies = {
        "",
        "\x7f\x01garbage",
        deep,
        "{\"persons\":" + deep + "}",
        R"({"persons":[]})",
        R"({"persons":{},"groups":[]})",
        R"({"persons":[{"id":0,"name":"a","fax":"1"}],"groups":[]})",
        R"({"persons":[{"id":65536,"name":"a","fax":"1"}],"groups":[]})",
        R"({"persons":[{"id":-1,"name":"a","fax":"1"}],"groups":[]})",
        R"({"persons":[{"id":1.5,"name":"a","fax":"1"}],"groups":[]})",
        R"({"persons":[{"id":18446744073709551615,"name":"a","fax":"1"}],"groups":[]})",
        R"({"persons":[{"id":1,"name":"a","fax":"1"},{"id":1,"name":"b","fax":"2"}],"groups":[]})",
        R"({"persons":[{"id":1,"name":"abcdefghijklmnopqrstuvwxyzABCDEFG","fax":"1"}],"groups":[]})",
        R"({"persons":[{"id":1,"name":"a","fax":7}],"groups":[]})",
        R"({"persons":[{"id":1,"name":"a"}],"groups":[]})",
        R"({"persons":[{"id":1,"name":"a\u0000b","fax":"1"}],"groups":[]})",
        R"({"persons":[{"id":1,"name":"\ud800","fax":"1"}],"groups":[]})",
        "{\"persons\":[{\"id\":1,\"name\":\"\xff\",\"fax\":\"1\"}],\"groups\":[]}",
        R"({"persons":[],"groups":[{"id":1,"name":"g","members":[0]}]})",
        R"({"persons":[],"groups":[{"id":1,"name":"g","members":"1"}]})",
        manyMembers,
    };
    for (const std::string &body : bodies) {
        AddressBook book;
        book.persons.push_back(Person{1, "kept", "1", "", "", 0});
        Status s = decodeDeviceBook(body, book);
        // Some bodies run to 400000 characters, so a failure prints just the start.
        EXPECT_EQ(s.code, PELM_ERR_DEVICE_PROTOCOL) << body.substr(0, 80);
        EXPECT_EQ(book.persons.size(), 1u) << "a refused answer leaves the book alone";
    }
    // A number does not pass for a boolean. The empty optional means that no status could be read,
    // which callers can tell apart from a device that answered false.
    EXPECT_EQ(decodeStatus("{\"readable\":1}"), std::nullopt);
    EXPECT_EQ(decodeStatus(deep), std::nullopt);
    EXPECT_EQ(decodeStatus("{\"readable\":false}"), std::optional<bool>(false));
}

using nlohmann::json;

// The device's answer as the JSON writer makes it of a document of the book.
std::string writtenByTheJsonWriter(const AddressBook &book) {
    // Starting from explicit arrays makes an empty book come out as [] and not as null.
    json persons = json::array(), groups = json::array();
    // The library keeps object keys sorted, so the text has fax, id, name whatever the order given
    // here, and groups ahead of persons. The encoder has to produce that same order.
    for (const Person &p : book.persons) persons.push_back({{"id", p.id}, {"name", p.name}, {"fax", p.fax}});
    for (const Group &g : book.groups) groups.push_back({{"id", g.id}, {"name", g.name}, {"members", g.members}});
    return json{{"persons", std::move(persons)}, {"groups", std::move(groups)}}.dump(-1, ' ', false,
                                                                                   json::error_handler_t::replace);
}

// The answer read as a parsed document, with the checks in their order: what the reader must
// answer alike for every body, whichever way it reads it.
Status readAsADocument(std::string_view body, AddressBook &book) {
    // The words in the brackets are part of the contract: the comparison test checks the whole
    // message, so changing one here means changing the decoder too.
    auto garbage = [](const std::string &why) {
        return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device answered something unexpected (" + why + ")");
    };
    // The parser stores a non-negative integer as unsigned and a negative one as signed, while 1.0
    // and 1e0 become floating point and fall through to no id. The value is read at 64 bits and
    // checked before the cast, so 65536 is refused instead of wrapping to 0.
    auto idOf = [](const json &j) -> std::optional<uint16_t> {
        if (j.is_number_unsigned()) {
            auto v = j.get<uint64_t>();
            if (v >= 1 && v <= 65535) return static_cast<uint16_t>(v);
        } else if (j.is_number_integer()) {
            auto v = j.get<int64_t>();
            if (v >= 1 && v <= 65535) return static_cast<uint16_t>(v);
        }
        return std::nullopt;
    };
    // A missing key, a value that is not a string and a text that does not fit give the same
    // false, so the caller has one message for the three. On a misfit the output has already been
    // written, which is harmless as the record is then dropped.
    auto textField = [](const json &object, const char *key, size_t fieldSize, std::string &out) {
        auto it = object.find(key);
        if (it == object.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return fitsField(out, fieldSize);
    };
    // The last argument turns exceptions off, so bad syntax yields a discarded value. The whole
    // body is parsed before any check, and of a repeated key the last value counts.
    json j = json::parse(body.begin(), body.end(), nullptr, false);
    if (j.is_discarded()) return garbage("not JSON");
    if (!j.is_object()) return garbage("not an address book");
    auto persons = j.find("persons"), groups = j.find("groups");
    if (persons == j.end() || !persons->is_array() || groups == j.end() || !groups->is_array())
        return garbage("no persons or groups");
    // Counted before any entry is looked at: 65536 plain numbers are "too many entries", not "a
    // person is not an object".
    if (persons->size() > 65535 || groups->size() > 65535) return garbage("too many entries");
    // Filled apart from the caller's book and moved over at the very end, so an early return
    // leaves that book as it was.
    AddressBook result;
    std::set<uint16_t> ids;
    for (const json &e : *persons) {
        if (!e.is_object()) return garbage("a person is not an object");
        Person p;
        // The contains test has to come first, since indexing a const object with a key it lacks
        // is undefined behaviour.
        auto id = e.contains("id") ? idOf(e["id"]) : std::nullopt;
        // insert reports false in second for an id already seen, which catches duplicates in the
        // same step. The id is judged before name and fax, so an entry with several faults is
        // reported for its id.
        if (!id || !ids.insert(*id).second) return garbage("a person without a unique id");
        p.id = *id;
        if (!textField(e, "name", PELM_NAME_FIELD_SIZE, p.name) || !textField(e, "fax", PELM_FAX_FIELD_SIZE, p.fax))
            return garbage("a person's name or fax number does not fit");
        result.persons.push_back(std::move(p));
    }
    // Persons and groups are numbered separately: a person 1 and a group 1 may stand side by side.
    ids.clear();
    for (const json &e : *groups) {
        if (!e.is_object()) return garbage("a group is not an object");
        Group g;
        auto id = e.contains("id") ? idOf(e["id"]) : std::nullopt;
        if (!id || !ids.insert(*id).second) return garbage("a group without a unique id");
        g.id = *id;
        if (!textField(e, "name", PELM_NAME_FIELD_SIZE, g.name)) return garbage("a group's name does not fit");
        auto members = e.find("members");
        if (members == e.end() || !members->is_array() || members->size() > PELM_FAX_GROUP_MAX_MEMBERS)
            return garbage("a group's members");
        // Members are checked for range alone. An id that names no person in the book, or one
        // listed twice, is accepted.
        for (const json &m : *members) {
            auto mid = idOf(m);
            if (!mid) return garbage("a member id");
            g.members.push_back(*mid);
        }
        result.groups.push_back(std::move(g));
    }
    book = std::move(result);
    return Status::success();
}

// The device writes its answer without building a document first: byte for byte what the
// JSON writer makes of the book, escapes, non-ASCII and text that is not UTF-8 included.
TEST(DeviceProtocol, TheAnswerIsWhatTheJsonWriterWrites) {
    // The length 6 is needed because a plain literal would end at the NUL and leave just "nul".
    // The last two texts hold a stray byte, a sequence cut short and a surrogate encoded as UTF-8,
    // which the writer must replace.
    const std::vector<std::string> texts = {
        "", "Ann", "Zoë \"Z\" \\ /", "tab\there\nnew\rret\bback\fform", std::string("nul\0in", 6), "\x01\x1f\x7f",
        "😀 ü ß 中", "\xff broken \xc3", "\xed\xa0\x80"};
    AddressBook book;
    uint16_t id = 1;
    for (const std::string &t : texts) {
        // Appending "1" moves a cut-off sequence from the end of the text to its middle, a
        // different case for the replacement. The shared counter gives persons the odd ids from 1
        // and groups the even ones from 2.
        book.persons.push_back(Person{id++, t, t + "1", "not sent", "", 0});
        book.groups.push_back(Group{id++, t, {1, 65535, 2}});
    }
    book.groups.push_back(Group{65535, "none", {}});
    EXPECT_EQ(encodeDeviceBook(book), writtenByTheJsonWriter(book));
    EXPECT_EQ(encodeDeviceBook(AddressBook{}), writtenByTheJsonWriter(AddressBook{}));
}

// Whatever form an answer takes, it is taken or refused as a parsed document of it would be,
// with the same words and the same book: the device's own form (read without the general
// parser, also where that form holds what the checks refuse) and any other JSON.
TEST(DeviceProtocol, AnswersAreReadAsTheirParsedDocument) {
    // Keys are sorted and there is no white space, as in the device's own form, yet \/ is an
    // escape the JSON writer does not produce, so the reader has to know more escapes than are
    // written.
    const std::string written = R"({"groups":[{"id":2,"members":[1,3],"name":"G \"q\" \\ \/ \n"}],)"
                                R"("persons":[{"fax":"1","id":1,"name":"Zoë"},{"fax":"3","id":3,"name":"C"}]})";
    std::string manyMembers = R"({"groups":[{"id":1,"members":[)";
    for (int i = 0; i < 206; ++i) manyMembers += (i ? ",1" : "1");
    manyMembers += R"(],"name":"g"}],"persons":[]})";
    std::string manyPersons = R"({"groups":[],"persons":[)";
    for (int i = 0; i < 65536; ++i) manyPersons += (i ? ",1" : "1");
    manyPersons += "]}";
    // These entries are well formed but repeat id 1. The expected answer is still the count, so a
    // reader that goes entry by entry must not stop at the second one with a complaint about
    // unique ids.
    std::string manyObjects = R"({"groups":[],"persons":[)";
    for (int i = 0; i < 65536; ++i) manyObjects += (i ? R"(,{"fax":"1","id":1,"name":"a"})" : R"({"fax":"1","id":1,"name":"a"})");
    manyObjects += "]}";
    // Small departures from the device's form, each with its own expected answer. With name and id
    // given twice the later values win, giving id 2 and name "b"; id 01 is not JSON at all, while
    // 1.0 is JSON but no id. The last body lacks its closing brace, so it must be "not JSON"
    // although it already holds 65536 entries.
    const std::vector<std::string> bodies = {
        written,
        written + " ",
        written + "x",
        "\xEF\xBB\xBF" + written,
        R"({"groups":[],"persons":[]})",
        R"({"persons":[],"groups":[]})",
        R"({ "persons" : [ { "name" : "a" , "id" : 7 , "fax" : "1" } ] , "groups" : [ ] })",
        R"({"groups":[],"persons":[{"fax":"1","id":1,"name":"a","name":"b","id":2}]})",
        R"({"groups":[],"persons":[{"fax":"1","id":1,"name":"a","name":7}]})",
        R"({"groups":[],"persons":[{"fax":"1","id":1,"name":"a"}],"persons":[]})",
        R"({"groups":[],"persons":[{"fax":"1","id":1,"name":"a"}],"persons":{}})",
        R"({"groups":[],"persons":[{"x":{"persons":[1],"id":[]},"fax":"1","id":1,"name":"a"}]})",
        R"({"groups":[{"id":1,"members":[2],"name":"g","fax":"x","members":[3,4]}],"persons":[]})",
        R"({"groups":[{"id":1,"members":[2,[3]],"name":"g"}],"persons":[]})",
        R"({"groups":[{"id":1,"members":[2,{"a":1}],"name":"g"}],"persons":[]})",
        R"({"groups":[{"id":1,"members":{},"name":"g"}],"persons":[]})",
        R"({"groups":[{"id":1,"name":"g"}],"persons":[]})",
        R"({"groups":[{"id":1,"members":[0],"name":"g"}],"persons":[]})",
        R"({"groups":[{"id":1,"members":[],"name":"g"},{"id":1,"members":[],"name":"h"}],"persons":[]})",
        R"({"groups":[],"persons":[{"fax":"1","id":1,"name":"a"},{"fax":"2","id":1,"name":"b"}]})",
        R"({"groups":[],"persons":[{"fax":"1","id":01,"name":"a"}]})",
        R"({"groups":[],"persons":[{"fax":"1","id":0,"name":"a"}]})",
        R"({"groups":[],"persons":[{"fax":"1","id":65536,"name":"a"}]})",
        R"({"groups":[],"persons":[{"fax":"1","id":123456,"name":"a"}]})",
        R"({"groups":[],"persons":[{"fax":"1","id":1.0,"name":"a"}]})",
        R"({"groups":[],"persons":[{"fax":"1","id":1e0,"name":"a"}]})",
        R"({"groups":[],"persons":[{"fax":"1","id":-1,"name":"a"}]})",
        R"({"groups":[],"persons":[{"fax":"1","id":"1","name":"a"}]})",
        R"({"groups":[],"persons":[{"fax":"1","id":null,"name":"a"}]})",
        R"({"groups":[],"persons":[{"fax":"1","id":2,"name":"\u00e9\ud83d\ude00"}]})",
        R"({"groups":[],"persons":[{"fax":"1","id":2,"name":"\u0000"}]})",
        R"({"groups":[],"persons":[{"fax":"1","id":2,"name":"\ud800"}]})",
        R"({"groups":[],"persons":[{"fax":"1","id":2,"name":"\q"}]})",
        "{\"groups\":[],\"persons\":[{\"fax\":\"1\",\"id\":2,\"name\":\"a\tb\"}]}",
        "{\"groups\":[],\"persons\":[{\"fax\":\"1\",\"id\":2,\"name\":\"\xff\"}]}",
        "{\"groups\":[],\"persons\":[{\"fax\":\"1\",\"id\":2,\"name\":\"\xed\xa0\x80\"}]}",
        "{\"groups\":[],\"persons\":[{\"fax\":\"1\",\"id\":2,\"name\":\"\xc0\xaf\"}]}",
        R"({"groups":[],"persons":[{"fax":"1","id":2,"name":"abcdefghijklmnopqrstuvwxyzABCDEFG"}]})",
        R"({"groups":[],"persons":[{"fax":"1","id":2,"name":"abcdefghijklmnopqrstuvwxyzABCDE"}]})",
        R"({"groups":[],"persons":[{"fax":"","id":2,"name":"a"}]})",
        R"({"groups":[],"persons":[{"id":2,"name":"a"}]})",
        R"({"groups":[],"persons":[1]})",
        R"({"groups":[7],"persons":[]})",
        R"({"groups":[],"persons":[{"fax":"1","id":2,"name":"a"})",
        R"({"groups":[],"persons":[{"fax":"1","id":2,"name":"a}]})",
        R"({"groups":[]})",
        R"([1,2])",
        "17",
        "",
        manyMembers,
        manyPersons,
        manyObjects,
        manyPersons.substr(0, manyPersons.size() - 1),
    };
    for (const std::string &body : bodies) {
        AddressBook expected, got;
        expected.persons.push_back(Person{9, "kept", "1", "", "", 0});
        // Both books start alike, so the comparison below also covers refusals, where each must
        // still hold the kept person.
        got = expected;
        Status want = readAsADocument(body, expected), s = decodeDeviceBook(body, got);
        const std::string shown = body.substr(0, 100);
        EXPECT_EQ(s.code, want.code) << shown;
        EXPECT_EQ(s.message, want.message) << shown;
        // Sizes are asserted before the loops index both books with one counter; a mismatch ends
        // the test, and the remaining bodies are not tried.
        ASSERT_EQ(got.persons.size(), expected.persons.size()) << shown;
        for (size_t i = 0; i < got.persons.size(); ++i) {
            EXPECT_EQ(got.persons[i].id, expected.persons[i].id) << shown;
            EXPECT_EQ(got.persons[i].name, expected.persons[i].name) << shown;
            EXPECT_EQ(got.persons[i].fax, expected.persons[i].fax) << shown;
        }
        ASSERT_EQ(got.groups.size(), expected.groups.size()) << shown;
        for (size_t i = 0; i < got.groups.size(); ++i) {
            EXPECT_EQ(got.groups[i].id, expected.groups[i].id) << shown;
            EXPECT_EQ(got.groups[i].name, expected.groups[i].name) << shown;
            EXPECT_EQ(got.groups[i].members, expected.groups[i].members) << shown;
        }
    }
}

// The device answers a refused upload with its reason, which the backend shows as its one
// ERROR: line to the scheduler.
TEST(DeviceProtocol, ARefusedFaxUploadSaysWhyInOneLine) {
    // The opening brace is left out so that a case can put options in front of these fields.
    const std::string rest = R"("recipients":[{"name":"a","number":"1"}],"delayedSend":false,"documentName":"d",)"
                             R"("documentBytes":0,"documentSHA256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"})";
    // An upload is one line of JSON, a newline, then the document's bytes, so the first body lacks
    // its line end and the last has one byte where 0 were announced. In the option names \n and \r
    // are JSON escapes that decode to real line breaks; the reason must show them escaped again,
    // or the name could start a second ERROR: line.
    struct Case {
        std::string body, reason;
    } cases[] = {
        {"{" + rest, "holds no job line"},
        {"[1]\n", "not a JSON object"},
        {R"({"options":{"x\nERROR: y":1},)" + rest + "\n", "the option \"x\\nERROR: y\" is not text"},
        {R"({"options":{"ZVFax\r":2},)" + rest + "\n", "the option \"ZVFax\\r\" is not text"},
        {"{" + rest + "\nx", "holds 1 of 0 bytes"},
    };
    for (const auto &c : cases) {
        FaxUpload upload;
        Status s = decodeFaxUpload(c.body, upload);
        EXPECT_EQ(s.code, PELM_ERR_INVALID_ARGUMENT) << c.body;
        EXPECT_NE(s.message.find(c.reason), std::string::npos) << s.message;
        EXPECT_EQ(s.message.find_first_of("\r\n"), std::string::npos) << s.message;
    }
    FaxUpload upload;
    // The same fields with their newline and no document are accepted, which shows that the
    // refusals above come from what each case changed.
    EXPECT_TRUE(decodeFaxUpload("{" + rest + "\n", upload).ok());
}

TEST(DeviceProtocol, DeviceAddressesAreNumeric) {
    std::string host;
    uint16_t port = 0;
    EXPECT_TRUE(DeviceSettings::parseAddress("192.168.1.20:631", host, port));
    EXPECT_EQ(host, "192.168.1.20");
    EXPECT_EQ(port, 631);
    // The brackets separate the colons of an IPv6 address from the one before the port, and they
    // are not part of the host handed back.
    EXPECT_TRUE(DeviceSettings::parseAddress("[fe80::1]:8443", host, port));
    EXPECT_EQ(host, "fe80::1");
    // Port 65536 would wrap to 0 in 16 bits, and ::1:80 without brackets leaves open where the
    // address ends. A trailing letter or a space before the colon is refused too, not skipped.
    for (const char *bad : {"printer.local:443", "1.2.3.4", "1.2.3.4:0", "1.2.3.4:65536", "::1:80", "[::1]", ":80",
                            "1.2.3.4:8x", "1.2.3.4 :80"})
        EXPECT_FALSE(DeviceSettings::parseAddress(bad, host, port)) << bad;
}

}  // namespace
}  // namespace pelmora
