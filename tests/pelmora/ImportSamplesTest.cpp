// The importers over small files of the shapes that phones, spreadsheets and mail programs
// export, each read without options, and the round trip of every export format.
#include <fstream>

#include <gtest/gtest.h>

#include "pelmora/exchange/Exchange.h"
#include "tests/support/TestSupport.h"

namespace pelmora::exchange {
namespace {

// One entry the importer should produce, compared field by field and in order. A contact with two
// fax numbers counts as two of these: Müller's card gives one named "(work)" and one named
// "(home)", with the same company and note.
struct Expected {
    std::string name, fax, company, note;
    std::vector<std::string> groups;
};

// A fixture under imports/ with the complete result expected of it. withoutFax is how many
// contacts the reading sets aside for lack of a fax number, and description is the exact text
// naming the detected format, as in "CSV, tab, UTF-16".
struct Sample {
    const char *file;
    std::vector<Expected> entries;
    size_t withoutFax;
    const char *description;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Sample's namespace;
// without it a failing test would print the struct as raw bytes.
void PrintTo(const Sample &s, std::ostream *os) { *os << s.file; }

// Binary mode hands the importer the file's own line ends, byte order mark and UTF-16 bytes. A
// file that can't be opened gives an empty string, so the failure shows up later, in the test's
// checks.
std::string slurp(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ImportSample : public ::testing::TestWithParam<Sample> {};

TEST_P(ImportSample, ReadsAsTheProgramMeantIt) {
    const Sample &sample = GetParam();
    auto path = vdz::test::fixture(std::string("imports/") + sample.file);
    // The name settles only which format is read. With the default options passed below,
    // separator, character set and vCard version have to come from the content.
    auto format = formatForFileName(path.string());
    ASSERT_TRUE(format);
    ImportReading got;
    Status s = readImport(slurp(path), *format, {}, got);
    ASSERT_TRUE(s.ok()) << s.message;
    // The streamed part is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(got.invalid.empty()) << got.invalid.front().why;
    EXPECT_EQ(got.withoutFax.size(), sample.withoutFax);
    EXPECT_EQ(got.description, sample.description);
    // Has to be an ASSERT: the loop runs over the entries read and indexes sample.entries with the
    // same i.
    ASSERT_EQ(got.entries.size(), sample.entries.size());
    for (size_t i = 0; i < got.entries.size(); ++i) {
        const auto &e = got.entries[i].person;
        const Expected &x = sample.entries[i];
        EXPECT_EQ(e.name, x.name) << i;
        EXPECT_EQ(e.fax, x.fax) << i;
        EXPECT_EQ(e.company, x.company) << i;
        EXPECT_EQ(e.note, x.note) << i;
        EXPECT_EQ(got.entries[i].groups, x.groups) << i;
    }
}

const char *const kMullerNote = "Erste Zeile\nZweite Zeile, die länger ist als eine Zeile sein darf";

// In these expectations a label in parentheses appears only where one contact yields several
// entries: Sara Lindqvist gets "(work)" and "(Fax Lager)", while Pedro Alves with his single
// number keeps the plain name.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportSample,
    ::testing::Values(
        Sample{"phone-v21-quoted-printable.vcf",
               {{"Jürgen Müller (work)", "+49 30 1234567", "Büro Müller", kMullerNote, {}},
                {"Jürgen Müller (home)", "+49 30 7654321", "Büro Müller", kMullerNote, {}}},
               1, "vCard 2.1"},
        Sample{"phone-v21-latin1.vcf", {{"René Gaß", "030 555 0101", "", "", {}}}, 0, "vCard 2.1"},
        Sample{"mail-v30-grouped.vcf",
               {{"Sara Lindqvist (work)", "+46 8 123 45", "Nordic Freight, Imports", "", {"Suppliers", "Nordic"}},
                {"Sara Lindqvist (Fax Lager)", "+46 8 999 99", "Nordic Freight, Imports", "", {"Suppliers", "Nordic"}},
                {"Pedro Alves", "+351 21 000 1111", "", "Call before, not after\nsending", {}}},
               0, "vCard 3.0"},
        Sample{"contacts-v40-uri.vcf", {{"Aiko Tanaka Osaka Office", "+81-6-1234-5678", "", "", {}}}, 0, "vCard 4.0"},
        Sample{"sheet-semicolon-1252.csv",
               {{"Müller GmbH", "+49 89 123", "Müller", "", {}}, {"René Gaß", "+33 1 23 45", "", "", {}}}, 0,
               "CSV, \";\", Windows-1252"},
        Sample{"mail-export-utf8bom.csv",
               {{"Carl J. Jones (Business Fax)", "+1 555 0100", "Jones, Inc.", "likes mornings", {}},
                {"Carl J. Jones (Home Fax)", "+1 555 0199", "Jones, Inc.", "likes mornings", {}}},
               1, "CSV, \",\", UTF-8"},
        Sample{"mail-german-tab-utf16.csv", {{"Anna Schmidt", "030 1234", "Schmidt AG", "Empfang", {}}}, 0,
               "CSV, tab, UTF-16"},
        Sample{"upper-header.csv", {{"Bob Brown", "+44 20 7946 0000", "", "", {}}}, 0, "CSV, \",\", UTF-8"},
        Sample{"numbered-phones.csv",
               {{"Eva Berg (fax 1)", "+47 22 00 00 00", "", "", {"Kunden"}},
                {"Eva Berg (fax 2)", "+47 22 00 00 01", "", "", {"Kunden"}}},
               0, "CSV, \",\", UTF-8"}),
    [](const auto &info) {
        // GoogleTest takes only ASCII letters, digits and underscores in a parameter's name, and
        // the names must differ within the suite. "upper-header.csv" becomes "upper_header_csv".
        std::string n = info.param.file;
        for (char &c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

TEST(ImportSampleMore, AFileWithoutAHeaderIsRefusedWithItsFirstLineAndTheOptions) {
    ImportReading got;
    Status s = readImport(slurp(vdz::test::fixture("imports/no-header.csv")), Format::Csv, {}, got);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message.find("\"Anna Schmidt,030 1234,Schmidt AG\""), std::string::npos) << s.message;
    EXPECT_NE(s.message.find("--columns"), std::string::npos);
    EXPECT_NE(s.message.find("--header"), std::string::npos);
    // The same bytes are accepted once the columns are named. The first line then counts as data,
    // so entry 0 has "Schmidt AG", its third field, as the company.
    ImportOptions options;
    ASSERT_TRUE(parseColumns("name,fax,company", options.csv.columns).ok());
    ASSERT_TRUE(readImport(slurp(vdz::test::fixture("imports/no-header.csv")), Format::Csv, options, got).ok());
    ASSERT_EQ(got.entries.size(), 2u);
    EXPECT_EQ(got.entries[0].person.company, "Schmidt AG");
}

// What every export writes, the import reads back unchanged: the same entries and groups, and
// the same file when written again.
std::string formatName(ExportFormat f) {
    // Without a default label the compiler can warn when an enumerator is added and not handled
    // here. The "?" below is reached only by a value outside the four, and would not do as a test
    // name.
    switch (f) {
    case ExportFormat::Csv: return "csv";
    case ExportFormat::VCard21: return "vcard21";
    case ExportFormat::VCard3: return "vcard3";
    case ExportFormat::VCard4: return "vcard4";
    }
    return "?";
}

class ExportRoundTrip : public ::testing::TestWithParam<ExportFormat> {};

TEST_P(ExportRoundTrip, ImportReadsBackWhatExportWrote) {
    std::vector<Entry> entries(4);
    // Quotes, semicolons, commas, backslashes and a line break all have a meaning in CSV or vCard,
    // so each must be escaped on writing and restored on reading. The group names below do the
    // same for the characters that separate list items.
    entries[0].person = {0, "Ünïcödé, \"quoted\"; semi", "+81 3-1234", "A;B,C", "line one\nline two, with \\ backslash", 0};
    entries[0].groups = {"Semi;colon, comma", "Plain"};
    entries[1].person = {0, "Emoji 😀", "1", "", std::string(254, 'x'), 0};
    // "=3D" is how quoted-printable spells "=", so it must come back as these three characters and
    // not decoded. The tab and the trailing space catch a reader that trims or folds white space.
    entries[2].person = {0, "=3D not encoded", "2", "tab\there", "trailing space ", 0};
    // The é takes two bytes, the 101st and 102nd of a 202-byte note, so wherever the writer breaks
    // long lines the character has to come back whole.
    entries[3].person = {0, "Long note", "3", "", std::string(100, 'a') + "é" + std::string(100, 'b'), 0};
    const std::string first = writeExport(entries, GetParam());
    ImportReading back;
    // The three vCard versions share one import format; the reader tells them apart by the
    // content.
    Format format = GetParam() == ExportFormat::Csv ? Format::Csv : Format::VCard;
    ASSERT_TRUE(readImport(first, format, {}, back).ok());
    EXPECT_TRUE(back.invalid.empty());
    ASSERT_EQ(back.entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(back.entries[i].person.name, entries[i].person.name);
        EXPECT_EQ(back.entries[i].person.fax, entries[i].person.fax);
        EXPECT_EQ(back.entries[i].person.company, entries[i].person.company);
        EXPECT_EQ(back.entries[i].person.note, entries[i].person.note);
        EXPECT_EQ(back.entries[i].groups, entries[i].groups);
    }
    EXPECT_EQ(writeExport(back.entries, GetParam()), first);
}

// vCard 2.1 has one escape, "\;": its readers show a comma or a backslash escaped the later
// versions' way as it stands, so 2.1 writes them plain where they cannot be taken for one.
TEST(Export21, WritesCommasAndBackslashesAsTextAndEscapesOnlyTheSemicolon) {
    // The literals double each backslash: the third line reads A\;B in the file. A backslash
    // before a letter, as in C:\temp, is written once, while one at the end of the note or before
    // a comma is written twice so that it can't be read as the start of an escape.
    struct Case {
        const char *note, *line;
    } cases[] = {
        {"Accounts, second floor", "NOTE:Accounts, second floor"},
        {"C:\\temp\\faxes", "NOTE:C:\\temp\\faxes"},
        {"A;B", "NOTE:A\\;B"},
        {"ends in \\", "NOTE:ends in \\\\"},
        {"\\, not an escape", "NOTE:\\\\, not an escape"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.note);
        std::vector<Entry> entries(1);
        entries[0].person = {0, "Anna", "1", "", c.note, 0};
        const std::string out = writeExport(entries, ExportFormat::VCard21);
        // The line breaks on both sides make this match a whole line, so an extra escape or a
        // folded line fails too.
        EXPECT_NE(out.find(std::string("\r\n") + c.line + "\r\n"), std::string::npos) << out;
        ImportReading back;
        ASSERT_TRUE(readImport(out, Format::VCard, {}, back).ok());
        ASSERT_EQ(back.entries.size(), 1u);
        EXPECT_EQ(back.entries[0].person.note, c.note);
    }
}

// A new export format needs its value here and its name in formatName to be covered.
INSTANTIATE_TEST_SUITE_P(Formats, ExportRoundTrip,
                         ::testing::Values(ExportFormat::Csv, ExportFormat::VCard21, ExportFormat::VCard3,
                                           ExportFormat::VCard4),
                         [](const auto &info) { return formatName(info.param); });

}  // namespace
}  // namespace pelmora::exchange
