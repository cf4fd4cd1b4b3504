// pelmora-abook as a user runs it: real processes, real files in a private folder.
#include <fstream>

#include <gtest/gtest.h>

#include "pelmora/Pelmora.h"
#include "tests/pelmora/PelmoraTestSupport.h"

namespace pelmora::test {
namespace {

// Runs pelmora-abook as a child process on address books in a private home and compares its exit
// status, output and error text, mostly word for word. abook() runs one command and hands back
// whatever happened; ok() adds the demand for exit 0 and returns the output alone. Nothing passes
// between two commands but the files on disk, so a test makes its book first, changes it, and then
// reads the result back with show or export. The round trip repeats this for four file formats,
// and the last test reads the tool's book through the C interface instead.
class AbookToolTest : public PrivateHome {
protected:
    // Asserts nothing itself, so it also serves the commands that are meant to fail. The child
    // gets env(), the environment under which the tool's "where" has to answer books().
    vdz::test::ProcessResult abook(const std::vector<std::string> &args) {
        std::vector<std::string> argv = {tool("pelmora-abook").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return vdz::test::run(argv, env());
    }
    // A failed command is recorded but does not end the test, since gtest's ASSERT macros cannot
    // be used in a function that returns a value. The output comes back either way. args must not
    // be empty, because the failure text reads its first element.
    std::string ok(const std::vector<std::string> &args) {
        auto r = abook(args);
        EXPECT_EQ(r.status, 0) << args.front() << ": " << r.err;
        return r.out;
    }
    std::filesystem::path write(const std::string &name, const std::string &text) {
        auto p = scratch() / name;
        // Binary mode keeps line ends and non-UTF-8 bytes as given. The stream is a temporary that
        // closes at the end of this statement, so the file is complete before a child process
        // opens it. An existing file of that name is replaced.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    static std::string slurp(const std::filesystem::path &p) {
        std::ifstream in(p, std::ios::binary);
        // The empty braces make the end-of-stream iterator, so the whole file is taken byte for
        // byte. A file that cannot be opened reads as an empty string.
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

const char *const kCards = "BEGIN:VCARD\r\n"
                           "VERSION:3.0\r\n"
                           "N:Jones;Carl;;;\r\n"
                           "FN:Carl Jones\r\n"
                           "TEL;TYPE=WORK,FAX:+1 555 0100\r\n"
                           "TEL;TYPE=VOICE:+1 555 0101\r\n"
                           "ORG:Jones\\, Inc.\r\n"
                           "NOTE:first\\nsecond\r\n"
                           "CATEGORIES:Friends,Work\r\n"
                           "END:VCARD\r\n"
                           "BEGIN:VCARD\r\n"
                           "VERSION:4.0\r\n"
                           "FN:Dana\r\n"
                           "TEL;VALUE=uri;TYPE=\"fax,work\":tel:+44-20-7946-0000\r\n"
                           "CATEGORIES:Work\r\n"
                           "END:VCARD\r\n";

TEST_F(AbookToolTest, CreatesListsAndShowsAddressBooks) {
    EXPECT_EQ(ok({"where"}), books().string() + "\n");
    EXPECT_EQ(ok({"create", "Office"}), "created Office.pab\n");
    // The ending may be given or left out: this makes Home.pab, not Home.pab.pab. It is made
    // second but listed first, so the list is not in order of creation.
    ok({"create", "Home.pab"});
    EXPECT_EQ(ok({"list"}), "Home.pab\nOffice.pab\n");
    EXPECT_EQ(ok({"add-person", "Office", "--name", "Anna", "--fax", "123", "--company", "Acme"}), "added person 1\n");
    EXPECT_EQ(ok({"add-person", "Office", "--name", "Bob", "--fax", "456", "--note", "two\nlines"}), "added person 2\n");
    // Members are named by the numbers add-person answered, and the group keeps the order given:
    // 2,1 is shown as 2, 1.
    EXPECT_EQ(ok({"add-group", "Office", "--name", "Team", "--members", "2,1"}), "added group 1\n");
    // The line break in Bob's note is shown as a backslash and an n, which keeps each person on
    // one line.
    EXPECT_EQ(ok({"show", "Office"}), "persons (2):\n"
                                      "  1  Anna  fax 123  company Acme\n"
                                      "  2  Bob  fax 456  note two\\nlines\n"
                                      "groups (1):\n"
                                      "  1  Team  members 2, 1\n");
    // Removing a person also takes it out of its groups. Bob is still member 2 afterwards, so the
    // numbers of the others do not move up.
    ok({"remove-person", "Office", "1"});
    EXPECT_NE(ok({"show", "Office"}).find("Team  members 2\n"), std::string::npos);
    ok({"remove-group", "Office", "1"});
    EXPECT_NE(ok({"show", "Office"}).find("groups (0):"), std::string::npos);
}

TEST_F(AbookToolTest, AddingThePersonTwiceAnswersAlreadyExists) {
    ok({"create", "Office"});
    ok({"add-person", "Office", "--name", "Anna", "--fax", "123"});
    auto r = abook({"add-person", "Office", "--name", "Anna", "--fax", "123"});
    // Exit 1 stands for a command that was understood but could not be done. Wrong usage, such as
    // an unknown option value, is expected to give 2 in the tests below.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pelmora-abook: Office: the address Anna, 123 already exists (code 0x20000010)\n");
}

TEST_F(AbookToolTest, APersonWithTheFaxNumberGroupIsRefused) {
    ok({"create", "Office"});
    auto r = abook({"add-person", "Office", "--name", "Anna", "--fax", "Group"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pelmora-abook: Office: the fax number \"Group\" marks a group and cannot be a person's "
                     "(code 0x2000000C)\n");
    write("group.csv", "name,fax\nBob,456\nAnna,Group\n");
    auto imported = abook({"import", "Office", (scratch() / "group.csv").string()});
    EXPECT_NE(imported.status, 0);
    // Nothing of the refused file is stored.
    EXPECT_NE(ok({"show", "Office"}).find("persons (0):"), std::string::npos);
    // Skipping the invalid entries names the reason and stores the others.
    EXPECT_NE(ok({"import", "Office", (scratch() / "group.csv").string(), "--skip-invalid"})
                  .find("line 3 (Anna): the fax number \"Group\" marks a group"),
              std::string::npos);
    // The one person is Bob, the valid row of the file.
    EXPECT_NE(ok({"show", "Office"}).find("persons (1):"), std::string::npos);
    // The lower-case word is an ordinary number.
    ok({"add-person", "Office", "--name", "Anna", "--fax", "group"});
}

TEST_F(AbookToolTest, CreateNeverWritesOutsideTheFolder) {
    std::filesystem::create_directories(scratch() / "outside");
    // The link's target does not exist, so a create that followed the link would make planted.pab
    // in the outside folder.
    std::filesystem::create_symlink(scratch() / "outside" / "planted.pab", books() / "Trap.pab");
    // A way up, a subfolder, a hidden name, an absolute path, an empty name, a control character,
    // and last the name whose file is the link made above.
    for (const std::string name : {"../outside/x", "a/b", ".hidden", "/tmp/abs", "", "tab\tname", "Trap"}) {
        auto r = abook({"create", name});
        EXPECT_NE(r.status, 0) << name;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Checked once after all the names, so a failure here does not tell which of them wrote the
    // file.
    EXPECT_TRUE(std::filesystem::is_empty(scratch() / "outside"));
    EXPECT_FALSE(std::filesystem::exists(scratch() / "x.pab"));
    ok({"create", "Office"});
    // A name that is already taken is refused as well.
    auto again = abook({"create", "Office"});
    EXPECT_NE(again.status, 0);
}

TEST_F(AbookToolTest, EveryErrorIsOneClearLineAndANonZeroExit) {
    ok({"create", "Office"});
    write("notes.txt", "hello");
    // Each entry is a full argument list, run against a book without persons, so the numbers 7 and
    // 9 name nobody. The name of 33 characters is one over the limit of 32. notes.txt is an
    // existing file that is neither a book nor a list to import, and the first entry gives no
    // command at all.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"show"},
        {"show", "Missing"},
        {"show", (scratch() / "notes.txt").string()},
        {"add-person", "Office", "--name", "Anna"},
        {"add-person", "Office", "--fax", "1"},
        {"add-person", "Office", "--name", std::string(33, 'x'), "--fax", "1"},
        {"add-person", "Office", "--name", "A", "--fax", "1", "--bogus", "x"},
        {"remove-person", "Office", "7"},
        {"remove-person", "Office", "seven"},
        {"add-group", "Office", "--name", "G", "--members", "9"},
        {"import", "Office", (scratch() / "notes.txt").string()},
        {"import", "Office", (scratch() / "missing.vcf").string()},
        {"export", "Office", (scratch() / "out.xyz").string()},
        {"device", "read"},
        {"device", "setup", "no-port"},
        {"device", "teleport"},
    };
    for (const auto &args : bad) {
        auto r = abook(args);
        // The empty list is handled first because args[0] would not exist for it. The label holds
        // at most the command and its first argument.
        std::string shown = args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : "");
        EXPECT_NE(r.status, 0) << shown;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << ": " << r.err;
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // line begins with the program's name.
        EXPECT_EQ(r.err.rfind("pelmora-abook: ", 0), 0u) << r.err;
    }
}

// An option of another command is refused with one line that names the command and the
// option, and the book is left as it was.
TEST_F(AbookToolTest, ACommandTakesOnlyItsOwnOptions) {
    ok({"create", "Office"});
    // The cards are valid, so the import below can fail only because of its option.
    auto cards = write("cards.vcf", kCards);
    struct Case {
        std::vector<std::string> args;
        const char *line;
    } cases[] = {
        {{"show", "Office", "--fax", "123"}, "show takes no option --fax"},
        {{"add-person", "Office", "--name", "A", "--fax", "1", "--members", "2"}, "add-person takes no option --members"},
        {{"add-group", "Office", "--name", "G", "--fax", "1"}, "add-group takes no option --fax"},
        {{"import", "Office", cards.string(), "--name", "x"}, "import takes no option --name"},
        {{"export", "Office", "-", "--skip-existing"}, "export takes no option --skip-existing"},
        {{"list", "--format", "csv"}, "list takes no option --format"},
        {{"device", "status", "--password-file", "p"}, "device status takes no option --password-file"},
        {{"device", "read", "--timeout-ms", "500"}, "device read takes no option --timeout-ms"},
    };
    // The option has to be refused before anything else is looked at: "device read" is expected to
    // complain of its option although this test has set up no device.
    for (const auto &c : cases) {
        auto r = abook(c.args);
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.err, std::string("pelmora-abook: ") + c.line + " (see pelmora-abook --help)\n");
    }
    // Without their wrong option, the add-person, add-group and import cases could each have put
    // something into the book, so an empty book shows that none of them ran in part.
    EXPECT_EQ(ok({"show", "Office"}), "persons (0):\ngroups (0):\n");
}

// The sample cards the README imports.
TEST_F(AbookToolTest, TheShippedSampleCardsImport) {
    ok({"create", "Office"});
    EXPECT_EQ(ok({"import", "Office", (vdz::test::sourceDir() / "samples" / "contacts.vcf").string()}),
              "imported 3 entries, 2 new groups; 1 card without a fax number passed over\n");
    // The whole listing is compared, so a change to the sample's names, numbers, groups or order
    // has to be made here too.
    EXPECT_EQ(ok({"show", "Office"}), "persons (3):\n"
                                      "  1  Anna Schmidt  fax 030 1234  company Schmidt & Partner  note Accounts, second floor\n"
                                      "  2  Lukas Berg  fax 040 5550 17\n"
                                      "  3  Head Office  fax +49-30-1234567  company Brenlo Demo\n"
                                      "groups (2):\n"
                                      "  1  Clients  members 1, 2\n"
                                      "  2  Suppliers  members 2\n");
    // The README's next line adds a person the sample does not hold.
    ok({"add-person", "Office", "--name", "Jonas Weber", "--fax", "089 4455"});
}

// The device is named by a numeric address only; a host name is refused saying so, and the
// settings stay as they were.
TEST_F(AbookToolTest, DeviceSetupTakesOnlyANumericAddressAndSaysSo) {
    // All three have a port, so only the host part is at fault. The third shows that brackets
    // alone do not make an address numeric.
    for (const std::string address : {"localhost:631", "fax.example:443", "[localhost]:631"}) {
        auto r = abook({"device", "setup", address});
        EXPECT_EQ(r.status, 2) << address;
        EXPECT_EQ(r.err, "pelmora-abook: \"" + address +
                             "\" is not a numeric ADDRESS:PORT: only a numeric address is taken, such as "
                             "127.0.0.1:PORT or [::1]:PORT, not a host name such as localhost (see pelmora-abook --help)\n");
        // No setup has succeeded in this test, so settings left as they were means there is still
        // no settings file.
        EXPECT_FALSE(std::filesystem::exists(settings())) << address;
    }
}

// The device commands are a program beside pelmora-abook; a copy of pelmora-abook alone says
// which program it misses, and its other commands still work.
TEST_F(AbookToolTest, ADeviceCommandWithoutItsProgramBesideSaysWhichOne) {
    const auto alone = scratch() / "alone";
    std::filesystem::create_directory(alone);
    std::filesystem::copy_file(tool("pelmora-abook"), alone / "pelmora-abook");
    // Calls run() directly, because abook() would start the tool from its usual place. The
    // expected path below lies in the copy's folder, which shows that the tool looks beside the
    // program actually running.
    auto r = vdz::test::run({(alone / "pelmora-abook").string(), "device", "show"}, env());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pelmora-abook: cannot run " + (alone / "pelmora-abook-device").string() +
                         ": No such file or directory\n");
    r = vdz::test::run({(alone / "pelmora-abook").string(), "where"}, env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, books().string() + "\n");
}

TEST_F(AbookToolTest, ImportsVCardsWithFaxNumbersAndGroups) {
    ok({"create", "Office"});
    // The added card has a telephone but no fax number. It is counted as passed over, not as an
    // error, and the two others still go in.
    auto cards = write("cards.vcf", std::string(kCards) + "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Only Voice\r\nTEL:1\r\nEND:VCARD\r\n");
    EXPECT_EQ(ok({"import", "Office", cards.string()}),
              "imported 2 entries, 2 new groups; 1 card without a fax number passed over\n");
    EXPECT_EQ(ok({"show", "Office"}), "persons (2):\n"
                                      "  1  Carl Jones  fax +1 555 0100  company Jones, Inc.  note first\\nsecond\n"
                                      "  2  Dana  fax +44-20-7946-0000\n"
                                      "groups (2):\n"
                                      "  1  Friends  members 1\n"
                                      "  2  Work  members 1, 2\n");
    // The same cards again: every address is there already, so nothing is added, and the
    // user hears how many and which option goes on...
    auto r = abook({"import", "Office", cards.string()});
    // Without an option, entries that are already there make the import fail as a whole. The error
    // line gives the count, while the entries themselves are listed on the standard output.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pelmora-abook: Office: 2 entries are already in the address book; nothing was imported; "
                     "--skip-existing imports the others (code 0x20000010)\n");
    EXPECT_EQ(r.out, "already there: line 1 (Carl Jones): already in the address book\n"
                     "already there: line 11 (Dana): already in the address book\n");
    // ...unless asked to pass over what is there.
    EXPECT_EQ(ok({"import", "Office", cards.string(), "--skip-existing"}),
              "imported 0 entries, 2 already there; 1 card without a fax number passed over\n");
}

TEST_F(AbookToolTest, AFailedImportChangesNothing) {
    ok({"create", "Office"});
    ok({"add-person", "Office", "--name", "Anna", "--fax", "123"});
    // The book as CSV, with "-" sending the export to the standard output. Each failed import is
    // measured against this text.
    const std::string before = ok({"export", "Office", "-", "--format", "csv"});
    // Most of these files hold good entries before the fault, so the import cannot pass by
    // stopping at the first line: late-broken.vcf has two whole cards before one without its END,
    // and dup.csv has a new person before the Anna, 123 the book already holds. The 40-character
    // name is over the limit of 32, and the quote in broken.csv is never closed.
    const std::vector<std::pair<std::string, std::string>> failing = {
        {"late-broken.vcf", std::string(kCards) + "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:X\r\n"},
        {"too-long.vcf", std::string(kCards) + "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:" + std::string(40, 'n') +
                             "\r\nTEL;TYPE=fax:1\r\nEND:VCARD\r\n"},
        {"future.vcf", "BEGIN:VCARD\r\nVERSION:5.0\r\nFN:Future\r\nTEL;FAX:1\r\nEND:VCARD\r\n"},
        {"dup.csv", "name,fax\r\nNew,9\r\nAnna,123\r\n"},
        {"broken.csv", "name,fax\r\nNew,9\r\n\"Open,1\r\n"},
        {"no-fax-column.csv", "name,phone\r\nNew,9\r\n"},
        {"big-group.csv", [] {
             std::string t = "name,fax,groups\r\n";
             // Rows P0 to P35 differ in name and number, so none repeats another; what they share
             // is that all 36 belong to one group.
             for (int i = 0; i < 36; ++i) t += "P" + std::to_string(i) + "," + std::to_string(i) + ",Big\r\n";
             return t;
         }()},
    };
    for (const auto &[name, text] : failing) {
        auto r = abook({"import", "Office", write(name, text).string()});
        EXPECT_NE(r.status, 0) << name;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << name << ": " << r.err;
        // Compared after every file, so the first failure names the import that left something
        // behind.
        EXPECT_EQ(ok({"export", "Office", "-", "--format", "csv"}), before) << name << " changed the book";
    }
}

TEST_F(AbookToolTest, InvalidEntriesAreAllListedAndImportedOnlyWhenSkipped) {
    ok({"create", "Office"});
    auto file = write("list.csv", "Name;Fax\r\nGood;1\r\n" + std::string(33, 'n') + ";2\r\n;3\r\nAlso Good;4\r\nNo Fax;\r\n");
    const std::string tooLong = "line 3 (" + std::string(33, 'n') + "): too long for its field: the name is longer than 32 characters\n";
    const std::string noName = "line 4 (no name): no name\n";
    auto r = abook({"import", "Office", file.string()});
    EXPECT_EQ(r.status, 1);
    // Both faults are listed in file order, so the user can mend the file in one go.
    EXPECT_EQ(r.out, "not valid: " + tooLong + "not valid: " + noName);
    EXPECT_EQ(r.err, "pelmora-abook: " + file.string() + ": 2 entries are not valid; nothing was imported; --skip-invalid imports "
                     "the 2 valid ones and lists what it skips\n");
    EXPECT_NE(ok({"show", "Office"}).find("persons (0)"), std::string::npos);

    r = abook({"import", "Office", file.string(), "--skip-invalid"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "skipped: " + tooLong + "skipped: " + noName +
                         "imported 2 entries, 2 not valid skipped; 1 row without a fax number passed over\n");
    // The two stored entries are numbered 1 and 2: a skipped row uses up no number.
    EXPECT_NE(ok({"show", "Office"}).find("  1  Good  fax 1\n  2  Also Good  fax 4\n"), std::string::npos);
}

TEST_F(AbookToolTest, ImportOptionsForFilesThatTheGuessMisses) {
    ok({"create", "Office"});
    auto headerless = vdz::test::fixture("imports/no-header.csv").string();
    // Without a header the first row is read as one and refused; the message quotes that row.
    // Naming the columns below makes the same file importable.
    auto r = abook({"import", "Office", headerless});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\"Anna Schmidt,030 1234,Schmidt AG\" is no header"), std::string::npos) << r.err;
    EXPECT_EQ(ok({"import", "Office", headerless, "--columns", "name,fax,company"}), "imported 2 entries\n");
    // The byte e9 is é in Latin-1 but is not valid UTF-8 before a tab, so the file needs its
    // encoding named. The .txt ending and the tab need --format and --delimiter as well.
    auto latin = write("latin.txt", "name\tfax\r\nJos\xe9\t5\r\n");
    EXPECT_EQ(ok({"import", "Office", latin.string(), "--format", "csv", "--delimiter", "tab", "--encoding", "latin-1"}),
              "imported 1 entry\n");
    EXPECT_NE(ok({"show", "Office"}).find("José  fax 5"), std::string::npos);
    for (const std::vector<std::string> &bad : std::vector<std::vector<std::string>>{
             {"--encoding", "ebcdic"}, {"--delimiter", "|"}, {"--columns", "name,colour"}, {"--header"}}) {
        std::vector<std::string> args = {"import", "Office", headerless};
        args.insert(args.end(), bad.begin(), bad.end());
        auto b = abook(args);
        // The file on its own would fail with 1 for its missing header, so 2 shows that the option
        // was refused and not the file.
        EXPECT_EQ(b.status, 2) << bad[0];
        EXPECT_EQ(std::count(b.err.begin(), b.err.end(), '\n'), 1) << b.err;
    }
}

// Adds the name of an export format as the parameter to the fixture above.
class RoundTrip : public AbookToolTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(RoundTrip, ExportThenImportGivesTheSameBook) {
    ok({"create", "Source"});
    ok({"import", "Source", write("cards.vcf", kCards).string()});
    // Holds the characters that separate, quote or escape in CSV or vCard: comma, semicolon,
    // double quote, backslash and line break, besides letters outside ASCII. Each has to come back
    // unchanged.
    ok({"add-person", "Source", "--name", "Ünïcödé, \"quoted\"; semi", "--fax", "+81 3-1234", "--company", "A;B,C",
        "--note", "line one\nline two, with \\ backslash"});
    ok({"add-person", "Source", "--name", "Emoji 😀", "--fax", "1", "--note", std::string(254, 'x')});
    // The two cards became persons 1 and 2, so members 1,3 are Carl Jones and the person with the
    // special characters.
    ok({"add-group", "Source", "--name", "Semi;colon, comma", "--members", "1,3"});
    std::string format = GetParam();
    std::string ext = format == "csv" ? ".csv" : ".vcf";
    auto first = scratch() / ("first" + ext), second = scratch() / ("second" + ext);
    ok({"export", "Source", first.string(), "--format", format});
    ok({"create", "Copy"});
    // No format is given here. The three vCard versions share the ending .vcf, so the import has
    // to tell them apart from the content.
    ok({"import", "Copy", first.string()});
    ok({"export", "Copy", second.string(), "--format", format});
    EXPECT_EQ(slurp(first), slurp(second));
    // Equal files are not enough: a field that the export drops would be missing from both.
    // Comparing the two books finds such a loss, and also a change in the numbers or their order.
    EXPECT_EQ(ok({"show", "Copy"}), ok({"show", "Source"}));
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::Values("csv", "vcard21", "vcard3", "vcard4"));

TEST_F(AbookToolTest, WhatTheToolAddsTheInterfaceReads) {
    ok({"create", "Office"});
    ok({"add-person", "Office", "--name", "Anna", "--fax", "123", "--company", "Acme", "--note", "n"});
    const char *list = PelmGADFile_GetFileList();
    ASSERT_NE(list, nullptr);
    // The list ends each name with a zero byte that counts in its length: ten characters of
    // Office.pab and one more make 11. The length is passed explicitly because a plain C string
    // would stop before that byte.
    EXPECT_EQ(std::string(list, static_cast<size_t>(PelmGADFile_GetFileListLength())), std::string("Office.pab\0", 11));
    // Appending list as a C string takes its first name only, which is the whole list here.
    std::string path = std::string(PelmGADFile_GetFileDirectory()) + "/" + list;
    PELMData *h = PELMData_Create();
    ASSERT_EQ(PelmGADFile_Read(path.c_str(), h, 0), PELM_OK);
    ASSERT_EQ(PELMData_GetCount_MyFax(h), 1);
    PELMMyFaxRecord rec;
    ASSERT_EQ(PELMData_GetAt_MyFax(h, 0, &rec), PELM_OK);
    EXPECT_EQ(fieldText(rec.name), "Anna");
    EXPECT_EQ(fieldText(rec.company), "Acme");
    EXPECT_EQ(fieldText(rec.note), "n");
    // Only a lower bound is checked, as the test cannot know the exact moment the tool wrote the
    // entry.
    EXPECT_GT(i64Of(rec.timeWritten), 1600000000) << "the tool stamps the time it wrote the entry";
    PELMData_Delete(h);
}

}  // namespace
}  // namespace pelmora::test
