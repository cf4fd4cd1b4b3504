// The exchange formats of pelmora-abook: what a card or a row turns into, and what is refused.
#include <gtest/gtest.h>

#include "pelmora/tools/abook/CsvFormat.h"
#include "pelmora/tools/abook/VCardFormat.h"

namespace pelmora::abook {
namespace {

struct CardCase {
    const char *what;
    std::string text;
    std::string name, fax, company, note;
    std::vector<std::string> groups;
};

void PrintTo(const CardCase &c, std::ostream *os) { *os << c.what; }

class VCardRead : public ::testing::TestWithParam<CardCase> {};

TEST_P(VCardRead, TakesNameFaxCompanyNoteAndGroups) {
    const CardCase &c = GetParam();
    VCardImport got;
    Status s = parseVCards(c.text, got);
    ASSERT_TRUE(s.ok()) << s.message;
    ASSERT_EQ(got.entries.size(), 1u);
    const auto &e = got.entries[0];
    EXPECT_EQ(e.person.name, c.name);
    EXPECT_EQ(e.person.fax, c.fax);
    EXPECT_EQ(e.person.company, c.company);
    EXPECT_EQ(e.person.note, c.note);
    EXPECT_EQ(e.groups, c.groups);
}

std::string card(const std::string &version, const std::string &body, const char *eol = "\r\n") {
    std::string t = std::string("BEGIN:VCARD") + eol + "VERSION:" + version + eol;
    size_t at = 0;
    while (at < body.size()) {
        size_t nl = body.find('\n', at);
        t += body.substr(at, nl - at) + eol;
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return t + "END:VCARD" + eol;
}

INSTANTIATE_TEST_SUITE_P(
    Cards, VCardRead,
    ::testing::Values(
        CardCase{"v3_type_list", card("3.0", "FN:A\nTEL;TYPE=work,fax:1"), "A", "1", "", "", {}},
        CardCase{"v3_repeated_type", card("3.0", "FN:A\nTEL;TYPE=WORK;TYPE=FAX:1"), "A", "1", "", "", {}},
        CardCase{"v3_bare_fax_param", card("3.0", "FN:A\nTEL;FAX:1"), "A", "1", "", "", {}},
        CardCase{"v4_quoted_types_and_uri", card("4.0", "FN:A\nTEL;VALUE=uri;TYPE=\"work,fax\":tel:+1-555;ext=2"), "A",
                 "+1-555", "", "", {}},
        CardCase{"lf_line_ends", card("4.0", "FN:A\nTEL;TYPE=fax:1", "\n"), "A", "1", "", "", {}},
        CardCase{"folded_lines", card("4.0", "FN:Anna\n  Maria\nTEL;TYPE=fax:12\n 34"), "Anna Maria", "1234", "", "", {}},
        CardCase{"escapes", card("4.0", "FN:A\\, B\\; C\\\\D\nTEL;TYPE=fax:1\nNOTE:x\\ny\\Nz"), "A, B; C\\D", "1", "",
                 "x\ny\nz", {}},
        CardCase{"org_components", card("4.0", "FN:A\nTEL;TYPE=fax:1\nORG:Acme\\, Inc.;Sales;"), "A", "1",
                 "Acme, Inc., Sales", "", {}},
        CardCase{"categories_merge", card("4.0", "FN:A\nTEL;TYPE=fax:1\nCATEGORIES:a, b\nCATEGORIES:b,c\\,d"), "A", "1", "",
                 "", {"a", "b", "c,d"}},
        CardCase{"name_from_n", card("3.0", "N:Jones;Carl;J.;Dr.;Jr.\nTEL;TYPE=fax:1"), "Dr. Carl J. Jones Jr.", "1", "",
                 "", {}},
        CardCase{"property_group_and_case", card("4.0", "item1.fn:A\nitem1.tel;type=FAX:1"), "A", "1", "", "", {}},
        CardCase{"bom_and_other_properties",
                 "\xEF\xBB\xBF" + card("4.0", "UID:x\nFN:A\nEMAIL:a@b\nPHOTO;ENCODING=b:AAAA\nTEL;TYPE=fax:1"), "A", "1",
                 "", "", {}}),
    [](const auto &info) { return std::string(info.param.what); });

TEST(VCardReadMore, EveryFaxNumberOfACardIsAnEntryAndCardsWithoutOneArePassedOver) {
    VCardImport got;
    ASSERT_TRUE(parseVCards(card("4.0", "FN:A\nTEL;TYPE=fax:1\nTEL;TYPE=cell:2\nTEL;TYPE=fax,home:3\nTEL;TYPE=fax:1") +
                                card("4.0", "FN:B\nTEL;TYPE=voice:5"),
                            got)
                    .ok());
    ASSERT_EQ(got.entries.size(), 2u);
    EXPECT_EQ(got.entries[0].person.fax, "1");
    EXPECT_EQ(got.entries[1].person.fax, "3");
    EXPECT_EQ(got.cardsWithoutFax, 1u);
}

struct BadCard {
    const char *what;
    std::string text;
    const char *message;  // part of the message
};

void PrintTo(const BadCard &c, std::ostream *os) { *os << c.what; }

class VCardRefuse : public ::testing::TestWithParam<BadCard> {};

TEST_P(VCardRefuse, NamesTheLine) {
    VCardImport got;
    Status s = parseVCards(GetParam().text, got);
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.message.find(GetParam().message), std::string::npos) << s.message;
}

INSTANTIATE_TEST_SUITE_P(
    Cards, VCardRefuse,
    ::testing::Values(BadCard{"version_21", card("2.1", "FN:A\nTEL;FAX:1"), "line 2: vCard version 2.1"},
                      BadCard{"no_version", "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n", "line 1: the card has no VERSION"},
                      BadCard{"not_ended", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\n", "line 1: the card is not ended"},
                      BadCard{"nested", "BEGIN:VCARD\r\nVERSION:4.0\r\nBEGIN:VCARD\r\n", "line 3"},
                      BadCard{"no_name", card("4.0", "TEL;TYPE=fax:1"), "no name"},
                      BadCard{"quoted_printable", card("3.0", "FN;ENCODING=QUOTED-PRINTABLE:=41\nTEL;TYPE=fax:1"),
                              "ENCODING=QUOTED-PRINTABLE"},
                      BadCard{"outside", "FN:A\r\n", "line 1: text outside a card"},
                      BadCard{"not_a_line", card("4.0", "FN:A\nthis is no property"), "line 4"},
                      BadCard{"open_quote", card("4.0", "FN:A\nTEL;TYPE=\"fax:1"), "line 4"},
                      BadCard{"not_utf8", card("4.0", "FN:\xC3\x28\nTEL;TYPE=fax:1"), "not UTF-8"},
                      BadCard{"empty", "", "no vCard"}),
    [](const auto &info) { return std::string(info.param.what); });

TEST(VCardWrite, FoldsLongLinesWithoutSplittingCharacters) {
    AddressBookFile::ImportEntry e;
    e.person.name = "N";
    e.person.fax = "1";
    e.person.note = std::string(70, 'a') + "ééééé" + std::string(100, 'b');
    std::string text = writeVCards({e}, 4);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - at, 75u);
        // A line never starts in the middle of a UTF-8 character.
        if (end > at) {
            EXPECT_NE(static_cast<unsigned char>(text[at]) & 0xC0, 0x80);
        }
        at = end + 2;
    }
    VCardImport back;
    ASSERT_TRUE(parseVCards(text, back).ok());
    EXPECT_EQ(back.entries.at(0).person.note, e.person.note);
}

TEST(CsvRead, HeaderInAnyOrderQuotedCellsAndGroups) {
    std::vector<AddressBookFile::ImportEntry> got;
    Status s = parseCsv("\xEF\xBB\xBF" "Fax, Extra ,NAME,groups,Note\r\n"
                        "1,x,Anna,\"Team;Semi\\;colon\",\"two\r\nlines, \"\"quoted\"\"\"\r\n"
                        ",,,,\r\n"
                        "2,y,Bob\n",
                        got);
    ASSERT_TRUE(s.ok()) << s.message;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].person.name, "Anna");
    EXPECT_EQ(got[0].person.fax, "1");
    EXPECT_EQ(got[0].person.note, "two\r\nlines, \"quoted\"");
    EXPECT_EQ(got[0].groups, (std::vector<std::string>{"Team", "Semi;colon"}));
    EXPECT_EQ(got[1].person.name, "Bob");
    EXPECT_TRUE(got[1].groups.empty());
    EXPECT_EQ(got[1].origin, "record 4");
}

TEST(CsvRead, RefusesWhatIsNoAddressList) {
    for (const auto &[text, message] : std::vector<std::pair<std::string, std::string>>{
             {"", "no header row"},
             {"name,phone\r\nA,1\r\n", "\"name\" and \"fax\""},
             {"name,fax\r\nA,1,extra\r\n", "record 2: more cells"},
             {"name,fax\r\n\"A,1\r\n", "broken"},
             {"name,fax\r\nA\"b,1\r\n", "broken"},
             {"name,fax\r\n\xff,1\r\n", "not UTF-8"}}) {
        std::vector<AddressBookFile::ImportEntry> got;
        Status s = parseCsv(text, got);
        EXPECT_FALSE(s.ok()) << text;
        EXPECT_NE(s.message.find(message), std::string::npos) << s.message;
    }
}

TEST(CsvWrite, QuotesOnlyWhereNeededAndReadsBack) {
    AddressBookFile::ImportEntry a, b;
    a.person.name = "Plain";
    a.person.fax = "1";
    b.person.name = " padded ";
    b.person.fax = "2";
    b.person.company = "A, \"B\"";
    b.groups = {"x;y", "z\\"};
    std::string text = writeCsv({a, b});
    EXPECT_EQ(text, "name,fax,company,note,groups\r\nPlain,1,,,\r\n\" padded \",2,\"A, \"\"B\"\"\",,x\\;y;z\\\\\r\n");
    std::vector<AddressBookFile::ImportEntry> back;
    ASSERT_TRUE(parseCsv(text, back).ok());
    EXPECT_EQ(back.at(1).person.name, " padded ");
    EXPECT_EQ(back.at(1).person.company, "A, \"B\"");
    EXPECT_EQ(back.at(1).groups, b.groups);
}

}  // namespace
}  // namespace pelmora::abook
