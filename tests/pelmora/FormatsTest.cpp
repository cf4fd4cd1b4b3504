// The exchange formats: what a card or a row turns into, and what is refused.
#include <optional>

#include <gtest/gtest.h>

#include "pelmora/exchange/CsvFormat.h"
#include "pelmora/exchange/VCardFormat.h"

namespace pelmora::exchange {
namespace {

// One readable card and the single entry it must give. An empty string or list is an expectation
// too: that field has to come back empty, not merely go unchecked.
struct CardCase {
    const char *what;
    std::string text;
    std::string name, fax, company, note;
    std::vector<std::string> groups;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of CardCase. Without it a failing case would be printed as a dump of raw bytes.
void PrintTo(const CardCase &c, std::ostream *os) { *os << c.what; }

class VCardRead : public ::testing::TestWithParam<CardCase> {};

TEST_P(VCardRead, TakesNameFaxCompanyNoteAndGroups) {
    const CardCase &c = GetParam();
    ImportReading got;
    Status s = readVCards(c.text, Encoding::Detect, got);
    ASSERT_TRUE(s.ok()) << s.message;
    // The assertion must be fatal, because the next line indexes the first entry and would read
    // past the end of an empty list.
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
        // For the last body line nl is npos, and nl - at is then a huge count that substr cuts
        // down to the rest of the string.
        t += body.substr(at, nl - at) + eol;
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return t + "END:VCARD" + eol;
}

// Some expected values need working out. Unfolding removes the line break and one blank, so "Anna"
// and "  Maria" join with a single space while "12" and " 34" become 1234. N holds family, given,
// additional, prefix and suffix, which are reordered to "Dr. Carl J. Jones Jr.". The empty last
// part of ORG adds no separator. The two CATEGORIES lines merge to a, b and "c,d": the second b is
// dropped, and the escaped comma does not split.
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

// Covers one card with several fax numbers. The cell number gives no entry, and the second fax
// number 1 is a duplicate, so four TEL lines leave two entries. Each name gets its remaining type
// as a label, or the number itself if fax is the only type.
TEST(VCardReadMore, EveryFaxNumberOfACardIsAnEntryNamedApartAndCardsWithoutOneArePassedOver) {
    ImportReading got;
    ASSERT_TRUE(readVCards(card("4.0", "FN:A\nTEL;TYPE=fax:1\nTEL;TYPE=cell:2\nTEL;TYPE=fax,home:3\nTEL;TYPE=fax:1") +
                               card("4.0", "FN:B\nTEL;TYPE=voice:5"),
                           Encoding::Detect, got)
                    .ok());
    ASSERT_EQ(got.entries.size(), 2u);
    EXPECT_EQ(got.entries[0].person.fax, "1");
    EXPECT_EQ(got.entries[0].person.name, "A (fax 1)") << "no label tells the first apart";
    EXPECT_EQ(got.entries[1].person.fax, "3");
    EXPECT_EQ(got.entries[1].person.name, "A (home)");
    ASSERT_EQ(got.withoutFax.size(), 1u);
    EXPECT_EQ(got.withoutFax[0].name, "B");
    EXPECT_EQ(got.withoutFax[0].line, 9u);
}

struct BadCard {
    const char *what;
    std::string text;
    // Matched as a substring, so a case may give just the line number and leave the wording of the
    // reason open.
    const char *message;  // part of the message
};

void PrintTo(const BadCard &c, std::ostream *os) { *os << c.what; }

class VCardRefuse : public ::testing::TestWithParam<BadCard> {};

TEST_P(VCardRefuse, NamesTheLine) {
    ImportReading got;
    Status s = readVCards(GetParam().text, Encoding::Detect, got);
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.message.find(GetParam().message), std::string::npos) << s.message;
}

INSTANTIATE_TEST_SUITE_P(
    Cards, VCardRefuse,
    ::testing::Values(BadCard{"not_ended", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\n", "line 1: the card is not ended"},
                      BadCard{"nested", "BEGIN:VCARD\r\nVERSION:4.0\r\nBEGIN:VCARD\r\n", "line 3"},
                      BadCard{"outside", "FN:A\r\n", "line 1: text outside a card"},
                      BadCard{"not_a_line", card("4.0", "FN:A\nthis is no property"), "line 4"},
                      BadCard{"open_quote", card("4.0", "FN:A\nTEL;TYPE=\"fax:1"), "line 4"},
                      BadCard{"bad_utf16", "\xFF\xFE" "A\xDC", "not UTF-16"},
                      BadCard{"empty", "", "no vCard"}),
    [](const auto &info) { return std::string(info.param.what); });

TEST(VCardWrite, FoldsLongLinesWithoutSplittingCharacters) {
    AddressBookFile::ImportEntry e;
    e.person.name = "N";
    e.person.fax = "1";
    // Each é takes two bytes in UTF-8. After the five bytes of "NOTE:" the 70 letters reach byte
    // 75, so the two-byte characters begin right at the line limit, and the 100 letters behind
    // them force a further fold.
    e.person.note = std::string(70, 'a') + "ééééé" + std::string(100, 'b');
    std::string text = writeVCards({e}, 4);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        // Has to stop the test: with end at npos, end + 2 would wrap round to 1 and the loop would
        // walk the text again without end.
        ASSERT_NE(end, std::string::npos);
        // The limit is in bytes, not characters, and leaves out the line end, since end points at
        // the \r.
        EXPECT_LE(end - at, 75u);
        // A line never starts in the middle of a UTF-8 character.
        if (end > at) {
            EXPECT_NE(static_cast<unsigned char>(text[at]) & 0xC0, 0x80);
        }
        at = end + 2;
    }
    ImportReading back;
    ASSERT_TRUE(readVCards(text, Encoding::Detect, back).ok());
    // Folding must be undone completely on reading: a blank left behind or a letter lost at a fold
    // would change the note.
    EXPECT_EQ(back.entries.at(0).person.note, e.person.note);
}

TEST(CsvRead, HeaderInAnyOrderQuotedCellsAndGroups) {
    ImportReading reading;
    // Columns are found by header name, whatever their case, order or surrounding blanks, and the
    // unknown Extra is ignored. The byte order mark is a literal of its own because the F of Fax
    // would otherwise extend its last hex escape. Bob's row stops after two cells, and the missing
    // ones read as empty.
    Status s = readCsv("\xEF\xBB\xBF" "Fax, Extra ,NAME,groups,Note\r\n"
                       "1,x,Anna,\"Team;Semi\\;colon\",\"two\r\nlines, \"\"quoted\"\"\"\r\n"
                       ",,,,\r\n"
                       "2,y,Bob\n",
                       {}, reading);
    ASSERT_TRUE(s.ok()) << s.message;
    const auto &got = reading.entries;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].person.name, "Anna");
    EXPECT_EQ(got[0].person.fax, "1");
    EXPECT_EQ(got[0].person.note, "two\r\nlines, \"quoted\"");
    EXPECT_EQ(got[0].groups, (std::vector<std::string>{"Team", "Semi;colon"}));
    EXPECT_EQ(got[1].person.name, "Bob");
    EXPECT_TRUE(got[1].groups.empty());
    EXPECT_EQ(got[1].origin, "line 5") << "rows are named by the line they start on";
}

// Lines that are whole rows are split apart from the CSV parser's own work, the others by
// the parser; cells, rows, lines and refusals are the same either way.
TEST(CsvRead, EveryKindOfCellReadsTheSameWithinALineAndAcrossLines) {
    ImportReading got;
    Status s = readCsv("name,fax,company,note\n"
                       "  Anna  ,\t030 1\t, Acme  GmbH ,\n"
                       "\"  Bob  \",\"2\",  \"Semi, colon\"  ,\"He said \"\"hi\"\"\"\n"
                       "C,3,\"\",\"\"\"\"\r\n"
                       "\n   \n\t\n,,,\n"
                       "E,5,\"two\nlines\",y\n"
                       "F,6,\"z\"\t,w\n"
                       "G,7",
                       {}, got);
    ASSERT_TRUE(s.ok()) << s.message;
    std::string shown;
    for (const auto &e : got.entries)
        shown += e.origin + ": [" + e.person.name + "|" + e.person.fax + "|" + e.person.company + "|" + e.person.note + "]\n";
    EXPECT_EQ(shown, "line 2: [Anna|030 1|Acme  GmbH|]\n"
                     "line 3: [  Bob  |2|Semi, colon|He said \"hi\"]\n"
                     "line 4: [C|3||\"]\n"
                     "line 9: [E|5|two\nlines|y]\n"
                     "line 11: [F|6|z|w]\n"
                     "line 12: [G|7||]\n");

    CsvOptions tab;
    tab.delimiter = '\t';
    // Here the tab separates cells and the comma is ordinary text, although a tab counts as a
    // blank to trim when the comma separates. The reading is the one filled above: finding just
    // two entries afterwards shows that readCsv replaces earlier results instead of adding to
    // them.
    ASSERT_TRUE(readCsv("name\tfax\tnote\n Anna \t 1 \t\"a\tb\" \n\t\t\nB\t2\t x, y \n", tab, got).ok());
    ASSERT_EQ(got.entries.size(), 2u);
    EXPECT_EQ(got.entries[0].person.name, "Anna");
    EXPECT_EQ(got.entries[0].person.note, "a\tb");
    EXPECT_EQ(got.entries[1].origin, "line 4");
    EXPECT_EQ(got.entries[1].person.note, "x, y");

    for (const auto &[text, line] : std::vector<std::pair<std::string, std::string>>{
             {"name,fax\nA,1\nB,2\"\n", "line 3:"}, {"name,fax\nA,1\n\"B\" x,2\n", "line 3:"},
             {"name,fax\n\"A\nB\",1\nC,\"2\n", "line 4:"}}) {
        ImportReading refused;
        s = readCsv(text, {}, refused);
        // Calling rfind with position 0 can match only at the start, so the message has to begin
        // with the line.
        EXPECT_EQ(s.message.rfind(line + " the CSV text is broken", 0), 0u) << text << ": " << s.message;
        // The sound row of A before the error must not be handed over: broken text yields no
        // entries at all.
        EXPECT_TRUE(refused.entries.empty());
    }
}

TEST(CsvRead, RefusesWhatIsNoAddressList) {
    for (const auto &[text, message] : std::vector<std::pair<std::string, std::string>>{
             {"", "no header row"},
             {"name,phone\r\nA,1\r\n", "line 1: \"name,phone\" is no header with a name and a fax column"},
             {"name,fax\r\nB,2\r\n\"A,1\r\n", "line 3: the CSV text is broken"},
             {"name,fax\r\nA\"b,1\r\n", "line 2: the CSV text is broken"},
             {"\xFF\xFEn\x00\x00\xDC", "not UTF-16"}}) {
        ImportReading got;
        Status s = readCsv(text, {}, got);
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
    ImportReading back;
    ASSERT_TRUE(readCsv(text, {}, back).ok());
    EXPECT_EQ(back.entries.at(1).person.name, " padded ");
    EXPECT_EQ(back.entries.at(1).person.company, "A, \"B\"");
    EXPECT_EQ(back.entries.at(1).groups, b.groups);
}

// Cards that can be read but not stored: listed with their line and reason, never stored.
struct InvalidCard {
    const char *what;
    std::string text;
    Encoding encoding;
    const char *name, *why;
};

void PrintTo(const InvalidCard &c, std::ostream *os) { *os << c.what; }

class VCardInvalid : public ::testing::TestWithParam<InvalidCard> {};

TEST_P(VCardInvalid, IsListedWithItsLineAndReasonAndTheOthersStayValid) {
    const InvalidCard &c = GetParam();
    ImportReading got;
    Status s = readVCards(card("4.0", "FN:Good\nTEL;TYPE=fax:1") + c.text, c.encoding, got);
    ASSERT_TRUE(s.ok()) << s.message;
    ASSERT_EQ(got.entries.size(), 1u);
    EXPECT_EQ(got.entries[0].person.name, "Good");
    ASSERT_EQ(got.invalid.size(), 1u);
    EXPECT_EQ(got.invalid[0].line, 6u);
    // The name is whatever could be read, and stays empty if FN is absent or cannot be decoded.
    EXPECT_EQ(got.invalid[0].name, c.name);
    EXPECT_NE(got.invalid[0].why.find(c.why), std::string::npos) << got.invalid[0].why;
}

// The lengths lie just past the limits: 33 letters against 32 for the name, and 255 against 254
// for the note. In the UTF-8 case 0xC3 announces a second byte, but 0x28 is no continuation byte.
INSTANTIATE_TEST_SUITE_P(
    Cards, VCardInvalid,
    ::testing::Values(
        InvalidCard{"no_version", "BEGIN:VCARD\r\nFN:A\r\nTEL;FAX:1\r\nEND:VCARD\r\n", Encoding::Detect, "A", "no VERSION"},
        InvalidCard{"other_version", card("5.0", "FN:A\nTEL;FAX:1"), Encoding::Detect, "A", "version 5.0 is not supported"},
        InvalidCard{"no_name", card("4.0", "TEL;TYPE=fax:1"), Encoding::Detect, "", "no name"},
        InvalidCard{"name_too_long", card("3.0", "FN:" + std::string(33, 'n') + "\nTEL;TYPE=fax:1"), Encoding::Detect,
                    "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", "too long for its field: the name is longer than 32"},
        InvalidCard{"note_too_long", card("3.0", "FN:A\nNOTE:" + std::string(255, 'x') + "\nTEL;TYPE=fax:1"),
                    Encoding::Detect, "A", "the note is longer than 254"},
        InvalidCard{"not_utf8_when_told", card("4.0", "FN:\xC3\x28\nTEL;TYPE=fax:1"), Encoding::Utf8, "",
                    "not valid text: FN is not UTF-8"},
        InvalidCard{"unknown_charset", card("2.1", "FN;CHARSET=X-NOSUCH:A\nTEL;FAX:1"), Encoding::Detect, "",
                    "FN is not X-NOSUCH text"},
        InvalidCard{"group_name_too_long", card("4.0", "FN:A\nTEL;TYPE=fax:1\nCATEGORIES:" + std::string(40, 'g')),
                    Encoding::Detect, "A", "the group name is longer"}),
    [](const auto &info) { return std::string(info.param.what); });

// The full name has 30 characters and " (work)" adds 7, which exceeds the 32 allowed. The name is
// shortened rather than the label, since the label is what tells the entries apart: 24 characters,
// the ellipsis and the 7 of the label make exactly 32.
TEST(VCardReadMore, SeveralNumbersKeepTheirNamesWithinTheNameField) {
    ImportReading got;
    ASSERT_TRUE(readVCards(card("4.0", "FN:Maximilian Alexander Grossmann\nTEL;TYPE=fax,work:1\nTEL;TYPE=fax,home:2"),
                           Encoding::Detect, got)
                    .ok());
    ASSERT_EQ(got.entries.size(), 2u);
    EXPECT_EQ(got.entries[0].person.name, "Maximilian Alexander Gro… (work)");
    EXPECT_EQ(got.entries[1].person.name, "Maximilian Alexander Gro… (home)");
    EXPECT_TRUE(got.invalid.empty());
}

TEST(CsvReadMore, RowsThatCannotBeStoredAreListedAndTheRestRead) {
    ImportReading got;
    ASSERT_TRUE(readCsv("name,fax\r\nGood,1\r\n" + std::string(33, 'n') + ",2\r\nNo Fax,\r\nExtra,3,cell\r\n,4\r\n"
                        "Trailing,5,\r\n",
                        {}, got)
                    .ok());
    ASSERT_EQ(got.entries.size(), 2u);
    EXPECT_EQ(got.entries[1].person.name, "Trailing") << "an empty cell after the last column is no fault";
    ASSERT_EQ(got.invalid.size(), 3u);
    EXPECT_EQ(got.invalid[0].line, 3u);
    EXPECT_NE(got.invalid[0].why.find("too long for its field"), std::string::npos);
    EXPECT_EQ(got.invalid[1].line, 5u);
    EXPECT_EQ(got.invalid[1].why, "more cells than the header row has columns");
    EXPECT_EQ(got.invalid[2].line, 6u);
    EXPECT_EQ(got.invalid[2].why, "no name");
    ASSERT_EQ(got.withoutFax.size(), 1u);
    EXPECT_EQ(got.withoutFax[0].name, "No Fax");
}

TEST(CsvReadMore, ColumnsByPositionAndWhatTheOptionsRefuse) {
    std::vector<std::string> columns;
    // A dash stands for a column to pass over, and "Fax Number" is accepted as the fax column.
    ASSERT_TRUE(parseColumns("Name, -, Fax Number", columns).ok());
    CsvOptions options;
    options.columns = columns;
    ImportReading got;
    ASSERT_TRUE(readCsv("Anna,x,1\r\nBob,y,2\r\n", options, got).ok());
    ASSERT_EQ(got.entries.size(), 2u) << "without --header the first line is an entry";
    EXPECT_EQ(got.entries[0].person.fax, "1");
    // With columns given by position, header only makes the reader skip the first line, so Anna's
    // row is lost and Bob's remains.
    options.header = true;
    ASSERT_TRUE(readCsv("Anna,x,1\r\nBob,y,2\r\n", options, got).ok());
    ASSERT_EQ(got.entries.size(), 1u);
    EXPECT_EQ(got.entries[0].person.name, "Bob");
    // The list is refused for an unknown column name, for lacking a name column, and for being
    // empty.
    for (const char *bad : {"name,phone", "fax,-", "name,fax,colour", ""})
        EXPECT_FALSE(parseColumns(bad, columns).ok()) << bad;
    EXPECT_EQ(parseDelimiter("tab"), '\t');
    EXPECT_EQ(parseDelimiter("|"), std::nullopt);
}

TEST(CsvReadMore, AGivenDelimiterAndEncodingWinOverTheGuess) {
    // "a,b" would be guessed as two columns, and the bytes as Windows-1252.
    CsvOptions options;
    options.delimiter = ';';
    options.encoding = Encoding::Latin1;
    ImportReading got;
    ASSERT_TRUE(readCsv("name;fax\r\nA,\xe9;1\r\n", options, got).ok());
    ASSERT_EQ(got.entries.size(), 1u);
    // The comma stays in the name because only the semicolon separates here, and the single byte
    // 0xE9 becomes the two UTF-8 bytes of é.
    EXPECT_EQ(got.entries[0].person.name, "A,\xc3\xa9");
    options.encoding = Encoding::Utf8;
    // In UTF-8 0xE9 opens a three-byte character, and the semicolon cannot continue it. This
    // refuses the whole CSV text, whereas a card with undecodable text is merely listed as
    // invalid.
    Status s = readCsv("name;fax\r\nA\xe9;1\r\n", options, got);
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.message.find("line 2: the file is not UTF-8 text"), std::string::npos) << s.message;
}

}  // namespace
}  // namespace pelmora::exchange
