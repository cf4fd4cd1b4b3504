// What the library accepts from a device: every answer is checked before a record is made.
#include <gtest/gtest.h>

#include "pelmora/Pelmora.h"
#include "pelmora/core/DeviceProtocol.h"
#include "pelmora/core/DeviceSettings.h"
#include "pelmora/core/FaxJob.h"

namespace pelmora {
namespace {

TEST(DeviceProtocol, ABookSurvivesTheWayThere) {
    AddressBook book;
    book.persons = {Person{7, "Zoë \"Z\"", "+1 (555) 0100", "not sent", "not sent", 1}, Person{65535, "Top", "1", "", "", 0}};
    book.groups = {Group{3, "G", {65535, 7}}};
    AddressBook back;
    ASSERT_TRUE(decodeDeviceBook(encodeDeviceBook(book), back).ok());
    ASSERT_EQ(back.persons.size(), 2u);
    EXPECT_EQ(back.persons[0].id, 7);
    EXPECT_EQ(back.persons[0].name, "Zoë \"Z\"");
    EXPECT_EQ(back.persons[0].fax, "+1 (555) 0100");
    EXPECT_EQ(back.persons[0].company, "") << "the device's address book has no company or note";
    EXPECT_EQ(back.groups.at(0).members, (std::vector<uint16_t>{65535, 7}));
}

TEST(DeviceProtocol, HostileAnswersAreRefusedWithoutACrash) {
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    std::string manyMembers = R"({"persons":[],"groups":[{"id":1,"name":"g","members":[)";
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
        EXPECT_EQ(s.code, PELM_ERR_DEVICE_PROTOCOL) << body.substr(0, 80);
        EXPECT_EQ(book.persons.size(), 1u) << "a refused answer leaves the book alone";
    }
    EXPECT_EQ(decodeStatus("{\"readable\":1}"), std::nullopt);
    EXPECT_EQ(decodeStatus(deep), std::nullopt);
    EXPECT_EQ(decodeStatus("{\"readable\":false}"), std::optional<bool>(false));
}

// The device answers a refused upload with its reason, which the backend shows as its one
// ERROR: line to the scheduler.
TEST(DeviceProtocol, ARefusedFaxUploadSaysWhyInOneLine) {
    const std::string rest = R"("recipients":[{"name":"a","number":"1"}],"delayedSend":false,"documentName":"d",)"
                             R"("documentBytes":0,"documentSHA256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"})";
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
    EXPECT_TRUE(decodeFaxUpload("{" + rest + "\n", upload).ok());
}

TEST(DeviceProtocol, DeviceAddressesAreNumeric) {
    std::string host;
    uint16_t port = 0;
    EXPECT_TRUE(DeviceSettings::parseAddress("192.168.1.20:631", host, port));
    EXPECT_EQ(host, "192.168.1.20");
    EXPECT_EQ(port, 631);
    EXPECT_TRUE(DeviceSettings::parseAddress("[fe80::1]:8443", host, port));
    EXPECT_EQ(host, "fe80::1");
    for (const char *bad : {"printer.local:443", "1.2.3.4", "1.2.3.4:0", "1.2.3.4:65536", "::1:80", "[::1]", ":80",
                            "1.2.3.4:8x", "1.2.3.4 :80"})
        EXPECT_FALSE(DeviceSettings::parseAddress(bad, host, port)) << bad;
}

}  // namespace
}  // namespace pelmora
