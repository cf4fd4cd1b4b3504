// The C interface against real address book files in a private folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include <set>
#include <sqlite3.h>

#include "pelmora/Pelmora.h"
#include "pelmora/core/AddressBookFile.h"
#include "pelmora/core/AddressIndex.h"
#include "pelmora/core/Utf16Field.h"
#include "platform/text/TextEncoding.h"
#include "tests/pelmora/PelmoraTestSupport.h"

namespace pelmora::test {
namespace {

using Handle = std::unique_ptr<PELMData, void (*)(PELMData *)>;
// Owns the C handle, so PELMData_Delete runs at the end of the scope, also when a failed ASSERT
// leaves the test early.
Handle makeHandle() { return Handle(PELMData_Create(), PELMData_Delete); }

class FileFunctionsTest : public PrivateHome {};

// Walks by length and not to the first U+0000, since each name carries its own terminator:
// "a\0b\0" with length 4 gives {"a", "b"}. A tail without a terminator fails the expectation and
// is left out of the result.
std::vector<std::string> splitList(const char *list, int32_t length) {
    std::vector<std::string> names;
    std::string current;
    for (int32_t i = 0; i < length; ++i) {
        if (list[i] == '\0') {
            names.push_back(current);
            current.clear();
        } else {
            current.push_back(list[i]);
        }
    }
    EXPECT_TRUE(current.empty()) << "the list must end with U+0000";
    return names;
}

// Hands one record over through a fresh handle, so nothing from an earlier call goes along. The
// first code that is not 0 comes back, whether the handle refused the record or the file did.
int32_t addOne(const std::string &path, const std::u16string &name, const std::u16string &fax, int64_t t = 0) {
    auto h = makeHandle();
    auto rec = myFaxRecord(name, fax, t);
    int32_t rc = PELMData_Add_MyFax(h.get(), 1, rec.data());
    if (rc) return rc;
    return PelmGADFile_Add(path.c_str(), h.get(), 0);
}

TEST_F(FileFunctionsTest, DirectoryComesFromTheEnvironmentAndIsMade) {
    // Two levels are missing below scratch(), so the call passes only if it makes the whole path
    // and not just the last folder.
    vdz::test::ScopedEnv dir("PELMORA_ADDRESS_BOOK_DIR", (scratch() / "elsewhere" / "deeper").string());
    const char *got = PelmGADFile_GetFileDirectory();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), (scratch() / "elsewhere" / "deeper").string());
    EXPECT_TRUE(std::filesystem::is_directory(got));
}

TEST_F(FileFunctionsTest, DirectoryDefaultsToTheXdgDataFolderThenHome) {
    // With the variable unset the answer comes from XDG_DATA_HOME. This test does not set that
    // before the first call, so the expected path needs the fixture to have pointed it at
    // scratch()/data.
    vdz::test::ScopedEnv unset("PELMORA_ADDRESS_BOOK_DIR", std::nullopt);
    const char *got = PelmGADFile_GetFileDirectory();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), (scratch() / "data" / "pelmora").string());
    // The XDG base directory rules have relative paths ignored, so this value must count as if it
    // were not set, and the folder under home() takes over. It is declared after the first call so
    // that the first answer is still made with the fixture's value.
    vdz::test::ScopedEnv noXdg("XDG_DATA_HOME", "relative/ignored");
    got = PelmGADFile_GetFileDirectory();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), (home() / ".local" / "share" / "pelmora").string());
}

TEST_F(FileFunctionsTest, DirectoryThatCannotBeMadeGivesNull) {
    std::ofstream(scratch() / "a-file") << "x";
    // A regular file stands where the parent folder should be. Making a folder below it fails for
    // any user, which a folder without write permission would not ensure when the tests run as
    // root.
    vdz::test::ScopedEnv dir("PELMORA_ADDRESS_BOOK_DIR", (scratch() / "a-file" / "books").string());
    EXPECT_EQ(PelmGADFile_GetFileDirectory(), nullptr);
    EXPECT_EQ(PelmGADFile_GetFileList(), nullptr);
    // -1 keeps a failure apart from an empty folder, which has length 0.
    EXPECT_EQ(PelmGADFile_GetFileListLength(), -1);
}

TEST_F(FileFunctionsTest, FileListNamesOnlyAddressBooksOfTheFolder) {
    // Made out of alphabetical order, so that the sorted list expected below cannot come from the
    // order of creation.
    for (const char *n : {"gamma.pab", "alpha.pab", "beta.pab"}) makeBook(n);
    std::ofstream(books() / "notes.txt") << "x";
    // This and the next entry carry the right ending but must still be left out: one is a hidden
    // name, the other a folder.
    std::ofstream(books() / ".hidden.pab") << "x";
    std::filesystem::create_directory(books() / "folder.pab");
    std::filesystem::create_directories(scratch() / "outside");
    // A real book outside the folder is the target of the link, so what keeps link.pab out of the
    // list is that it is a link, not that its content is bad.
    makeBook("../outside/target.pab");
    std::filesystem::create_symlink(scratch() / "outside" / "target.pab", books() / "link.pab");

    const char *list = PelmGADFile_GetFileList();
    ASSERT_NE(list, nullptr);
    // The length counts one U+0000 per name: 9 + 8 + 9 characters and 3 terminators make 29. The
    // further U+0000 that ends the list stands at list[29] and is not counted, so a caller can
    // walk the list with or without the length.
    int32_t length = PelmGADFile_GetFileListLength();
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen("alpha.pab") + std::strlen("beta.pab") + std::strlen("gamma.pab") + 3));
    EXPECT_EQ(splitList(list, length), (std::vector<std::string>{"alpha.pab", "beta.pab", "gamma.pab"}));
    EXPECT_EQ(list[length], '\0') << "an empty name ends the list too";
}

TEST_F(FileFunctionsTest, EmptyFolderGivesAnEmptyList) {
    // An empty folder is a success: the pointer is not null and the text holds just its ending
    // U+0000. Null is the answer when the folder cannot be made.
    const char *list = PelmGADFile_GetFileList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(PelmGADFile_GetFileListLength(), 0);
    EXPECT_EQ(list[0], '\0');
}

TEST_F(FileFunctionsTest, AddedEntriesReadBackWithFreshIds) {
    std::string path = makeBook("office.pab");
    auto h = makeHandle();
    std::vector<uint8_t> two;
    // The second name has a character outside the basic plane, which takes two UTF-16 units, and
    // the negative time shows that the field is stored and read as signed.
    for (auto rec : {myFaxRecord(u"Anna Schmidt", u"+49 30 1234", 1700000000), myFaxRecord(u"Jörg 😀", u"555", -5)}) {
        rec[0] = 0x34;  // an id given by the caller is not used
        // PELMData_Add_MyFax takes its records back to back in one buffer, with the count beside
        // it.
        two.insert(two.end(), rec.begin(), rec.end());
    }
    ASSERT_EQ(PELMData_Add_MyFax(h.get(), 2, two.data()), PELM_OK);
    ASSERT_EQ(PelmGADFile_Add(path.c_str(), h.get(), 0), PELM_OK);

    auto r = makeHandle();
    ASSERT_EQ(PelmGADFile_Read(path.c_str(), r.get(), 0), PELM_OK);
    ASSERT_EQ(PELMData_GetCount_MyFax(r.get()), 2);
    EXPECT_EQ(PELMData_GetCount_MyFaxGroup(r.get()), 0);
    PELMMyFaxRecord rec;
    ASSERT_EQ(PELMData_GetAt_MyFax(r.get(), 0, &rec), PELM_OK);
    // A new book numbers its entries from 1 in the order they were added, whatever bytes the
    // caller left in the id field.
    EXPECT_EQ(u16Of(rec.entryId), 1);
    EXPECT_EQ(fieldText(rec.name), "Anna Schmidt");
    EXPECT_EQ(fieldText(rec.faxNumber), "+49 30 1234");
    EXPECT_EQ(fieldText(rec.company), "");
    EXPECT_EQ(fieldText(rec.note), "");
    EXPECT_EQ(i64Of(rec.timeWritten), 1700000000);
    ASSERT_EQ(PELMData_GetAt_MyFax(r.get(), 1, &rec), PELM_OK);
    EXPECT_EQ(u16Of(rec.entryId), 2);
    EXPECT_EQ(fieldText(rec.name), "Jörg 😀");
    EXPECT_EQ(i64Of(rec.timeWritten), -5);
    // Bytes the layout does not name stay zero.
    EXPECT_TRUE(allZero(rec.reserved1));
    EXPECT_TRUE(allZero(rec.reserved2));
    // Valid positions run from 0 to the count less one, so 2 is the first one past the end here.
    EXPECT_EQ(PELMData_GetAt_MyFax(r.get(), 2, &rec), PELM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PELMData_GetAt_MyFax(r.get(), -1, &rec), PELM_ERR_INVALID_ARGUMENT);
}

TEST_F(FileFunctionsTest, GroupsReadBackWithTheirMembersInOrder) {
    AddressBook content;
    content.persons = {person("A", "1"), person("B", "2", "Acme", "note"), person("C", "3")};
    Group g;
    g.name = "Team";
    // Members are ids, not positions. The three persons get ids 1 to 3 in order, so this names C
    // and then A; the falling order shows that members are kept as given and not sorted.
    g.members = {3, 1};
    // A group may have no members; it must still read back, with a count of 0, and not drop out
    // for want of member rows.
    content.groups = {g, Group{0, "Empty", {}}};
    std::string path = makeBook("groups.pab", content);

    auto h = makeHandle();
    ASSERT_EQ(PelmGADFile_Read(path.c_str(), h.get(), 0), PELM_OK);
    ASSERT_EQ(PELMData_GetCount_MyFaxGroup(h.get()), 2);
    PELMMyFaxGroupRecord rec;
    ASSERT_EQ(PELMData_GetAt_MyFaxGroup(h.get(), 0, &rec), PELM_OK);
    EXPECT_EQ(fieldText(rec.name), "Team");
    EXPECT_EQ(u16Of(rec.memberCount), 2);
    EXPECT_EQ(unitAt(rec.memberIds, 0), 3);
    EXPECT_EQ(unitAt(rec.memberIds, 1), 1);
    ASSERT_EQ(PELMData_GetAt_MyFaxGroup(h.get(), 1, &rec), PELM_OK);
    EXPECT_EQ(fieldText(rec.name), "Empty");
    EXPECT_EQ(u16Of(rec.memberCount), 0);
    PELMMyFaxRecord p;
    ASSERT_EQ(PELMData_GetAt_MyFax(h.get(), 1, &p), PELM_OK);
    EXPECT_EQ(fieldText(p.company), "Acme");
    EXPECT_EQ(fieldText(p.note), "note");
}

TEST_F(FileFunctionsTest, SameNameAndFaxNumberAnswersExistsAndStoresNothing) {
    std::string path = makeBook("dup.pab");
    ASSERT_EQ(addOne(path, u"Anna", u"123"), PELM_OK);
    EXPECT_EQ(addOne(path, u"Anna", u"123"), PELM_ERR_EXISTS);
    // Same name, other number, and other name, same number, are other addresses.
    EXPECT_EQ(addOne(path, u"Anna", u"124"), PELM_OK);
    // The comparison minds upper and lower case, so this is a third address beside Anna with 123
    // and Anna with 124.
    EXPECT_EQ(addOne(path, u"anna", u"123"), PELM_OK);

    // A batch with one known address stores none of its entries.
    auto h = makeHandle();
    std::vector<uint8_t> batch;
    // The new address stands before the known one. If entries were stored one by one up to the
    // clash, New would be left in the file and the count below would be 4.
    for (auto rec : {myFaxRecord(u"New", u"9"), myFaxRecord(u"Anna", u"123")}) batch.insert(batch.end(), rec.begin(), rec.end());
    ASSERT_EQ(PELMData_Add_MyFax(h.get(), 2, batch.data()), PELM_OK);
    EXPECT_EQ(PelmGADFile_Add(path.c_str(), h.get(), 0), PELM_ERR_EXISTS);

    auto r = makeHandle();
    ASSERT_EQ(PelmGADFile_Read(path.c_str(), r.get(), 0), PELM_OK);
    // Anna 123, Anna 124 and anna 123; neither the repeated add nor the refused batch left
    // anything.
    EXPECT_EQ(PELMData_GetCount_MyFax(r.get()), 3);
}

TEST_F(FileFunctionsTest, AnAddressRepeatedInOneAddIsStoredOnce) {
    std::string path = makeBook("repeat.pab");
    ASSERT_EQ(addOne(path, u"Known", u"1"), PELM_OK);
    // One add of three records through a fresh handle.
    auto addThree = [&](std::initializer_list<std::vector<uint8_t>> records) {
        auto h = makeHandle();
        std::vector<uint8_t> batch;
        for (const auto &rec : records) batch.insert(batch.end(), rec.begin(), rec.end());
        // The count is fixed, so a list passed to this lambda must hold exactly three records;
        // with fewer the call would read past the buffer.
        EXPECT_EQ(PELMData_Add_MyFax(h.get(), 3, batch.data()), PELM_OK);
        return PelmGADFile_Add(path.c_str(), h.get(), 0);
    };
    // The same recipient selected twice beside a new one, as the fax dialog hands them over.
    EXPECT_EQ(addThree({myFaxRecord(u"Twice", u"7"), myFaxRecord(u"New", u"9"), myFaxRecord(u"Twice", u"7")}), PELM_OK);
    // A repeat beside an address already in the file still stores nothing.
    EXPECT_EQ(addThree({myFaxRecord(u"Other", u"5"), myFaxRecord(u"Other", u"5"), myFaxRecord(u"Known", u"1")}),
              PELM_ERR_EXISTS);

    auto r = makeHandle();
    ASSERT_EQ(PelmGADFile_Read(path.c_str(), r.get(), 0), PELM_OK);
    // A multiset and not a set, so that a second stored Twice would show up as a difference.
    std::multiset<std::u16string> names;
    for (int32_t i = 0; i < PELMData_GetCount_MyFax(r.get()); ++i) {
        PELMMyFaxRecord rec{};
        ASSERT_EQ(PELMData_GetAt_MyFax(r.get(), i, &rec), PELM_OK);
        std::u16string name;
        // The field holds UTF-16 units with the low byte first: bytes 0x54 0x00 are u'T'. The loop
        // ends at the first unit whose two bytes are both zero, or at the end of the field if
        // there is none.
        for (size_t k = 0; k + 1 < sizeof rec.name && (rec.name[k] | rec.name[k + 1]); k += 2)
            name.push_back(static_cast<char16_t>(rec.name[k] | (rec.name[k + 1] << 8)));
        names.insert(name);
    }
    EXPECT_EQ(names, (std::multiset<std::u16string>{u"Known", u"New", u"Twice"}));
}

// The code in expected is the one PELMData_Add_MyFax gives for a record with this name and fax
// number.
struct RecordCase {
    const char *what;
    std::u16string name, fax;
    int32_t expected;
};
// GoogleTest finds this by name lookup and prints the case by its label; without it the struct
// would be shown as raw bytes.
void PrintTo(const RecordCase &c, std::ostream *os) { *os << c.what; }

class RecordCheck : public FileFunctionsTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordCheck, AddMyFaxTakesOrRefusesTheRecord) {
    const RecordCase &c = GetParam();
    std::string path = makeBook("check.pab");
    auto h = makeHandle();
    auto rec = myFaxRecord(c.name, c.fax);
    // The text is checked when the record enters the handle, before any file is involved. The
    // later add to the file can therefore only tell whether the handle holds something: an empty
    // handle answers PELM_ERR_INVALID_ARGUMENT.
    EXPECT_EQ(PELMData_Add_MyFax(h.get(), 1, rec.data()), c.expected);
    // What was refused was not taken: there is nothing to store.
    EXPECT_EQ(PelmGADFile_Add(path.c_str(), h.get(), 0), c.expected == PELM_OK ? PELM_OK : PELM_ERR_INVALID_ARGUMENT);
}

// Limits are in UTF-16 units with one unit kept for the terminator: 32 for a name and 50 for a fax
// number. The cases with 33 and 51 pass the edge by one, so the text fills the field and no
// terminator is left. The reserved number is matched whole and in its exact case, which is why
// "group" and "Group 2" are taken.
INSTANTIATE_TEST_SUITE_P(
    Fields, RecordCheck,
    ::testing::Values(RecordCase{"longest name", std::u16string(32, u'n'), u"1", PELM_OK},
                      RecordCase{"longest fax number", u"n", std::u16string(50, u'1'), PELM_OK},
                      RecordCase{"name without NUL", std::u16string(33, u'n'), u"1", PELM_ERR_TEXT_TOO_LONG},
                      RecordCase{"fax number without NUL", u"n", std::u16string(51, u'1'), PELM_ERR_TEXT_TOO_LONG},
                      RecordCase{"empty name", u"", u"1", PELM_ERR_NO_NAME},
                      RecordCase{"empty fax number", u"n", u"", PELM_ERR_NO_FAX_NUMBER},
                      // Readers tell groups by this fax number; a person may not carry it.
                      RecordCase{"fax number Group", u"n", u"Group", PELM_ERR_RESERVED_FAX_NUMBER},
                      RecordCase{"fax number group in lower case", u"n", u"group", PELM_OK},
                      RecordCase{"fax number Group with more", u"n", u"Group 2", PELM_OK},
                      RecordCase{"unpaired surrogate", u"a\xD800z", u"1", PELM_ERR_INVALID_TEXT}),
    [](const auto &info) {
        std::string n = info.param.what;
        // GoogleTest allows just letters, digits and underscores in these names, so "name without
        // NUL" becomes "name_without_NUL". The cast is needed because isalnum is undefined for
        // negative char values.
        for (char &c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return n;
    });

TEST_F(FileFunctionsTest, ArgumentsOutsideTheInterfaceAreRefused) {
    std::string path = makeBook("args.pab");
    auto h = makeHandle();
    auto rec = myFaxRecord(u"A", u"1");
    EXPECT_EQ(PELMData_Add_MyFax(nullptr, 1, rec.data()), PELM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PELMData_Add_MyFax(h.get(), 0, rec.data()), PELM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PELMData_Add_MyFax(h.get(), 1, nullptr), PELM_ERR_INVALID_ARGUMENT);
    // The handle must hold a record from here on. An empty one is refused with the same code, and
    // the check of the third argument below would then pass for the wrong reason.
    ASSERT_EQ(PELMData_Add_MyFax(h.get(), 1, rec.data()), PELM_OK);
    // The last argument has to be 0 for adding as for reading; 1 here and 7 below stand for other
    // values.
    EXPECT_EQ(PelmGADFile_Add(path.c_str(), h.get(), 1), PELM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PelmGADFile_Add(nullptr, h.get(), 0), PELM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PelmGADFile_Read(path.c_str(), nullptr, 0), PELM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PelmGADFile_Read(path.c_str(), h.get(), 7), PELM_ERR_INVALID_ARGUMENT);
    // Counting has no error code: a null handle simply counts as empty. Deleting null, as on the
    // next line, must do nothing.
    EXPECT_EQ(PELMData_GetCount_MyFax(nullptr), 0);
    PELMData_Delete(nullptr);
    // Adding never makes a file: only a set-up book takes entries.
    std::string missing = (books() / "missing.pab").string();
    // The handle still holds its valid record, so the missing file is the one cause left for the
    // refusal.
    EXPECT_EQ(PelmGADFile_Add(missing.c_str(), h.get(), 0), PELM_ERR_FILE);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// Files that are not address books, made for real.
constexpr int32_t kAnyFailure = -1;

// One way to spoil a file. make writes the bad file to path and may start from goodBook, a full
// valid book. read is the code expected from both the plain and the streaming read.
struct BadFile {
    const char *what;
    void (*make)(const std::string &path, const std::string &goodBook);
    // add falls back to the code of read unless a case names its own. The constant is declared on
    // a later line, which works because default member values see the complete class.
    int32_t read, add = kSameAsRead;  // kAnyFailure: any code but 0
    // Must differ from kAnyFailure, which is -1, or a case could not say which of the two it
    // means.
    static constexpr int32_t kSameAsRead = -2;
};

void PrintTo(const BadFile &f, std::ostream *os) { *os << f.what; }

// Copies the leading part of a file, with the byte count rounded down: 0.5 of 1001 bytes keeps
// 500.
void copyPrefix(const std::string &from, const std::string &to, double fraction) {
    std::ifstream in(from, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(to, std::ios::binary) << all.substr(0, static_cast<size_t>(all.size() * fraction));
}

const BadFile kBadFiles[] = {
    {"empty", [](const std::string &p, const std::string &) { std::ofstream{p}; }, PELM_ERR_NOT_ADDRESS_BOOK},
    {"text", [](const std::string &p, const std::string &) { std::ofstream(p) << "BEGIN:VCARD\nEND:VCARD\n"; },
     PELM_ERR_NOT_ADDRESS_BOOK},
    {"random_bytes",
     [](const std::string &p, const std::string &) {
         std::ofstream out(p, std::ios::binary);
         // A fixed start value gives the same bytes on every run, so a failure can be repeated.
         // The multiplication wraps, which is defined for unsigned types, and the shift takes the
         // top byte of each step.
         uint32_t x = 12345;
         for (int i = 0; i < 8192; ++i) out.put(static_cast<char>((x = x * 1103515245 + 12345) >> 24));
     },
     PELM_ERR_NOT_ADDRESS_BOOK},
    {"foreign_sqlite", [](const std::string &p, const std::string &) { sql(p, "CREATE TABLE persons (x); INSERT INTO persons VALUES (1);"); },
     PELM_ERR_NOT_ADDRESS_BOOK},
    {"newer_format",
     [](const std::string &p, const std::string &good) {
         // Everything but the version number stays that of a valid book, so the refusal can only
         // come from that number.
         std::filesystem::copy_file(good, p);
         sql(p, "PRAGMA user_version = 2;");
     },
     PELM_ERR_NEWER_FORMAT},
    {"right_id_no_tables",
     [](const std::string &p, const std::string &) { sql(p, "PRAGMA application_id = 1346718797; PRAGMA user_version = 1; CREATE TABLE t (x);"); },
     PELM_ERR_NOT_ADDRESS_BOOK},
    {"truncated_half", [](const std::string &p, const std::string &good) { copyPrefix(good, p, 0.5); }, kAnyFailure},
    {"truncated_header", [](const std::string &p, const std::string &good) { copyPrefix(good, p, 0.01); }, kAnyFailure},
    {"overwritten_pages",
     [](const std::string &p, const std::string &good) {
         // Starts from a whole book and leaves its first page alone, so the file still looks like
         // an address book at its head and the damage is met further in.
         std::filesystem::copy_file(good, p);
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         // The pages after the first, whatever size the file's header gives them.
         unsigned char size[2] = {};
         // In the SQLite file format the page size stands at offset 16 as two bytes, the high one
         // first: 0x10 0x00 is 4096.
         f.seekg(16);
         f.read(reinterpret_cast<char *>(size), 2);
         const int pageSize = size[0] << 8 | size[1];
         // Ten bytes into the second page, so with a page size of 4096 the damage runs from offset
         // 4106 over 8000 bytes.
         f.seekp(pageSize + 10);
         for (int i = 0; i < 8000; ++i) f.put(static_cast<char>(0xA5));
     },
     kAnyFailure},
    {"name_too_long_for_the_record",
     [](const std::string &p, const std::string &good) {
         std::filesystem::copy_file(good, p);
         // 42 letters, while a record's name takes 32. SQLite stores the longer text without
         // complaint, so the limit has to be checked when the file is read.
         sql(p, "UPDATE persons SET name = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnop' WHERE id = 1;");
     },
     PELM_ERR_NOT_ADDRESS_BOOK, PELM_OK},  // the other entries are sound; adding is harmless
    {"folder", [](const std::string &p, const std::string &) { std::filesystem::create_directory(p); }, PELM_ERR_FILE},
    {"named_pipe", [](const std::string &p, const std::string &) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, PELM_ERR_FILE},
    {"missing", [](const std::string &, const std::string &) {}, PELM_ERR_FILE},
};

class NotAnAddressBook : public FileFunctionsTest, public ::testing::WithParamInterface<BadFile> {};

// Three calls meet the same bad file: read, streaming read and add. The handle is filled from a
// good book first, because only a handle with content can show that a failed read neither cleared
// nor changed it.
TEST_P(NotAnAddressBook, ReadAndAddFailAndLeaveTheHandleAsItWas) {
    AddressBook content;
    // The notes alone come to 300 times 200, that is 60,000 bytes, so the book spans many pages
    // and the cases that cut or overwrite it hit stored data.
    for (int i = 0; i < 300; ++i) content.persons.push_back(person("Person " + std::to_string(i), std::to_string(i), "Company", std::string(200, 'n')));
    std::string good = makeBook("good.pab", content);
    std::string bad = (scratch() / "bad.pab").string();
    GetParam().make(bad, good);

    auto h = makeHandle();
    ASSERT_EQ(PelmGADFile_Read(good.c_str(), h.get(), 0), PELM_OK);
    ASSERT_EQ(PELMData_GetCount_MyFax(h.get()), 300);
    // Where damage is met first decides which error comes up, so such cases ask just for a failure
    // and leave the code open; the others are held to their exact code.
    const auto expect = [](int32_t rc, int32_t expected) {
        if (expected == kAnyFailure) {
            EXPECT_NE(rc, PELM_OK);
        } else {
            EXPECT_EQ(rc, expected);
        }
    };
    expect(PelmGADFile_Read(bad.c_str(), h.get(), 0), GetParam().read);
    EXPECT_EQ(PELMData_GetCount_MyFax(h.get()), 300) << "a failed read leaves the handle alone";
    // The callback does nothing, as only the return code and the handle's count are looked at.
    // Having no capture, it converts to the plain function pointer of the C interface.
    auto ignore = [](void *, int32_t, const PELMMyFaxTexts *, int32_t) {};
    expect(PelmGADFile_ReadStreaming(bad.c_str(), h.get(), 0, ignore, nullptr), GetParam().read);
    EXPECT_EQ(PELMData_GetCount_MyFax(h.get()), 300) << "a failed streaming read too";

    // A handle of its own, since the other still holds the 300 entries of the good book. The
    // address New with 1 is in no book made here, so the case that expects adding to work cannot
    // end in PELM_ERR_EXISTS.
    auto add = makeHandle();
    auto rec = myFaxRecord(u"New", u"1");
    ASSERT_EQ(PELMData_Add_MyFax(add.get(), 1, rec.data()), PELM_OK);
    expect(PelmGADFile_Add(bad.c_str(), add.get(), 0),
           GetParam().add == BadFile::kSameAsRead ? GetParam().read : GetParam().add);
}

// The labels go into the test names unchanged, so a new entry in kBadFiles may use just letters,
// digits and underscores in its label.
INSTANTIATE_TEST_SUITE_P(Files, NotAnAddressBook, ::testing::ValuesIn(kBadFiles),
                         [](const auto &info) { return std::string(info.param.what); });

TEST_F(FileFunctionsTest, ManyEntriesGetDistinctIdsAndFillGapsOnlyWhenTheTopIsUsed) {
    std::string path = makeBook("ids.pab");
    std::unique_ptr<AddressBookFile> file;
    ASSERT_TRUE(AddressBookFile::open(path, AddressBookFile::Mode::Write, file).ok());
    std::vector<uint16_t> ids;
    ASSERT_TRUE(file->addPersons({person("a", "1"), person("b", "2"), person("c", "3")}, &ids).ok());
    EXPECT_EQ(ids, (std::vector<uint16_t>{1, 2, 3}));
    ASSERT_TRUE(file->removePerson(2).ok());
    // The vector is replaced and not appended to: after this call it holds 4 alone, not 1, 2, 3,
    // 4.
    ASSERT_TRUE(file->addPersons({person("d", "4")}, &ids).ok());
    EXPECT_EQ(ids, (std::vector<uint16_t>{4})) << "a removed person's id is not handed out again at once";
    // The book is closed before another connection writes to it, and opened again afterwards so
    // that it sees the new highest id.
    file.reset();
    // Written by hand because addPersons picks ids itself, and reaching the highest one through it
    // would take tens of thousands of entries.
    sql(path, "INSERT INTO persons (id, name, fax) VALUES (65535, 'top', '9');");
    ASSERT_TRUE(AddressBookFile::open(path, AddressBookFile::Mode::Write, file).ok());
    ASSERT_TRUE(file->addPersons({person("e", "5"), person("f", "6")}, &ids).ok());
    // With 65535 in use there is nothing above the highest id, so the lowest free ones are taken.
    // In use are 1, 3, 4 and 65535, which leaves 2 and then 5.
    EXPECT_EQ(ids, (std::vector<uint16_t>{2, 5}));
}

// An import writes many persons to one statement and their group members after them; what
// it stores reads back as one add per entry would have stored it.
TEST_F(FileFunctionsTest, ALargeImportReadsBackInOrderWithItsGroups) {
    // Old takes id 1, so the imported persons begin at 2 and P0 to P149 get the ids 2 to 151.
    std::string path = makeBook("large-import.pab", {{person("Old", "0")}, {}});
    std::unique_ptr<AddressBookFile> file;
    ASSERT_TRUE(AddressBookFile::open(path, AddressBookFile::Mode::Write, file).ok());
    std::vector<AddressBookFile::ImportEntry> entries;
    for (int i = 0; i < 150; ++i) {
        AddressBookFile::ImportEntry e;
        e.person = person("P" + std::to_string(i), std::to_string(1000 + i));
        // G0 to G4 get 30 persons each. Entries 0, 50 and 100, with ids 2, 52 and 102, join a
        // second group as well.
        e.groups = {"G" + std::to_string(i % 5)};
        if (i % 50 == 0) e.groups.push_back("Every fiftieth");
        entries.push_back(e);
    }
    entries.push_back(entries[70]);  // a repeat: it joins its groups once, under its first id
    // P70 is in G0 already, as 70 is a multiple of 5, and must not appear there twice; Repeat is
    // new and must get P70's first id, 72.
    entries.back().groups = {"G0", "Repeat"};
    // This address is in the book before the import. The person is skipped, yet the group named
    // here must still take in the existing id 1.
    AddressBookFile::ImportEntry old;
    old.person = person("Old", "0");
    old.groups = {"Every fiftieth"};
    entries.push_back(old);
    AddressBookFile::ImportSummary summary;
    ASSERT_TRUE(file->import(entries, true, &summary).ok());
    // The two skipped entries are the repeat of P70 and Old. The seven groups are G0 to G4, Every
    // fiftieth and Repeat.
    EXPECT_EQ(summary.added, 150u);
    EXPECT_EQ(summary.skipped, 2u);
    EXPECT_EQ(summary.groupsMade, 7u);
    AddressBook back;
    ASSERT_TRUE(file->read(back).ok());
    ASSERT_EQ(back.persons.size(), 151u);
    for (int i = 0; i < 150; ++i) {
        // Position 0 is Old with id 1, so entry i stands at position i + 1 and has id i + 2.
        EXPECT_EQ(back.persons[i + 1].id, i + 2);
        EXPECT_EQ(back.persons[i + 1].name, "P" + std::to_string(i));
        EXPECT_EQ(back.persons[i + 1].fax, std::to_string(1000 + i));
    }
    std::map<std::string, std::vector<uint16_t>> groups;
    for (const Group &g : back.groups) groups[g.name] = g.members;
    ASSERT_EQ(groups.size(), 7u);
    EXPECT_EQ(groups["G0"].size(), 30u);
    // G0 holds entries 0, 5, 10 and so on; number 14 is entry 70, whose id is 72. The size of 30
    // above shows that the repeat did not add it again.
    EXPECT_EQ(groups["G0"][14], 72) << "P70 once, in file order";
    // Members follow the order of the import, not that of the ids: Old has the lowest id but came
    // last.
    EXPECT_EQ(groups["Every fiftieth"], (std::vector<uint16_t>{2, 52, 102, 1}));
    EXPECT_EQ(groups["Repeat"], (std::vector<uint16_t>{72}));
}

// Imports of many statements' worth of entries: into an empty book they take the ids from 1 in
// file order; into a book whose highest id leaves less room than they need, the ids above it
// first, then the lowest free ones, their groups naming the same ids.
TEST_F(FileFunctionsTest, ManyImportedEntriesTakeTheIdsAboveTheHighestThenTheGaps) {
    struct Case {
        const char *book;
        const char *existing;  // persons already there
        // The id expected for each entry, in entry order; its size also sets how many entries are
        // imported.
        std::vector<uint16_t> ids;
    };
    std::vector<uint16_t> fromOne(700), aboveThenGaps;
    for (size_t i = 0; i < fromOne.size(); ++i) fromOne[i] = static_cast<uint16_t>(i + 1);
    // Above 64900 there are 635 ids, 64901 to 65535. Then 1 follows, 2 is skipped because the book
    // already uses it, and 3 to 66 make up the 700.
    for (int id = 64901; id <= 65535; ++id) aboveThenGaps.push_back(static_cast<uint16_t>(id));
    aboveThenGaps.push_back(1);
    for (int id = 3; aboveThenGaps.size() < 700; ++id) aboveThenGaps.push_back(static_cast<uint16_t>(id));
    const Case cases[] = {
        {"empty.pab", "", fromOne},
        {"high.pab", "INSERT INTO persons (id, name, fax) VALUES (2, 'Two', '2'), (64900, 'High', '64900');", aboveThenGaps},
    };
    for (const Case &c : cases) {
        std::string path = makeBook(c.book);
        // The empty text means that the book stays without persons.
        if (*c.existing) sql(path, c.existing);
        std::unique_ptr<AddressBookFile> file;
        ASSERT_TRUE(AddressBookFile::open(path, AddressBookFile::Mode::Write, file).ok());
        std::vector<AddressBookFile::ImportEntry> entries(c.ids.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i].person = person("Entry " + std::to_string(i), std::to_string(i));
            // Entries 99, 199 and so on up to 699, seven in all, spread over the whole import so
            // that group members are matched to ids from its start to its end.
            if (i % 100 == 99) entries[i].groups = {"Hundreds"};
        }
        AddressBookFile::ImportSummary summary;
        Status s = file->import(entries, false, &summary);
        ASSERT_TRUE(s.ok()) << c.book << ": " << s.message;
        EXPECT_EQ(summary.added, entries.size());
        AddressBook back;
        ASSERT_TRUE(file->read(back).ok());
        // Looked up by id because in the second book the ids do not rise with the entries: entry
        // 634 has 65535 and entry 635 has 1. An id that is missing gives an empty name here and
        // fails the comparison.
        std::map<uint16_t, std::string> names;
        for (const Person &p : back.persons) names[p.id] = p.name;
        std::vector<uint16_t> hundreds;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(names[c.ids[i]], entries[i].person.name) << c.book << ": id " << c.ids[i];
            // In the second book this gives 65000, 65100 and on to 65500, then 66, so the group
            // has to keep the entry order across the jump to the gaps.
            if (i % 100 == 99) hundreds.push_back(c.ids[i]);
        }
        ASSERT_EQ(back.groups.size(), 1u) << c.book;
        EXPECT_EQ(back.groups[0].members, hundreds) << c.book;
    }
}

// An import larger than the book makes the index of names and numbers again after its rows:
// the book keeps the same index, which refuses a repeated address as before. A book of the
// first format, whose table itself keeps each address once, imports as it always did.
TEST_F(FileFunctionsTest, ALargeImportLeavesTheAddressIndexAsItWas) {
    // Describes the indexes on persons as one text, a line each with name and SQL, sorted by name
    // so that two calls can be compared. It reads through its own read-only connection, so it sees
    // what is in the file and not what the open book believes.
    const auto indexes = [](const std::string &path) {
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        std::string all;
        // An index that SQLite makes for a UNIQUE rule has no SQL text but NULL; coalesce turns it
        // into an empty text, as building a std::string from a null pointer would be undefined.
        sqlite3_exec(
            db, "SELECT name, coalesce(sql, '') FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'persons' ORDER BY name",
            [](void *out, int, char **row, char **) {
                *static_cast<std::string *>(out) += std::string(row[0]) + ": " + row[1] + "\n";
                // Any other value would make sqlite3_exec stop after this row.
                return 0;
            },
            &all, nullptr);
        sqlite3_close(db);
        return all;
    };
    std::string fresh = makeBook("fresh.pab", {{person("Old", "0")}, {}});
    const std::string first = (books() / "first.pab").string();
    // UNIQUE inside the table makes SQLite keep an automatic index, which DROP INDEX refuses to
    // remove. An import into this book therefore cannot take the index away and build it again as
    // it can with a named one.
    const std::string firstSchema =
        "CREATE TABLE persons (id INTEGER PRIMARY KEY CHECK (id BETWEEN 1 AND 65535), "
        "name TEXT NOT NULL CHECK (name <> ''), fax TEXT NOT NULL CHECK (fax <> ''), "
        "company TEXT NOT NULL DEFAULT '', note TEXT NOT NULL DEFAULT '', written INTEGER NOT NULL DEFAULT 0, "
        "UNIQUE (name, fax));"
        "CREATE TABLE fax_groups (id INTEGER PRIMARY KEY CHECK (id BETWEEN 1 AND 65535), "
        "name TEXT NOT NULL CHECK (name <> ''));"
        "CREATE TABLE fax_group_members (group_id INTEGER NOT NULL REFERENCES fax_groups (id) ON DELETE CASCADE, "
        "position INTEGER NOT NULL, person_id INTEGER NOT NULL REFERENCES persons (id) ON DELETE CASCADE, "
        "PRIMARY KEY (group_id, position)) WITHOUT ROWID;"
        "CREATE INDEX fax_group_members_person ON fax_group_members (person_id);"
        "INSERT INTO persons (id, name, fax) VALUES (1, 'Old', '0');"
        "PRAGMA user_version = 1; PRAGMA application_id = " + std::to_string(AddressBookFile::kApplicationId);
    sql(first, firstSchema.c_str());
    // Both kinds of book go through the same steps and must give the same counts; they differ in
    // where the rule of one entry per address is kept.
    for (const std::string &path : {fresh, first}) {
        const std::string before = indexes(path);
        std::unique_ptr<AddressBookFile> file;
        ASSERT_TRUE(AddressBookFile::open(path, AddressBookFile::Mode::Write, file).ok()) << path;
        // 600 entries against the one person already there, which makes the import larger than the
        // book. They share the fax number 1, so it is the names that keep the addresses apart.
        std::vector<AddressBookFile::ImportEntry> entries(600);
        for (size_t i = 0; i < entries.size(); ++i) entries[i].person = person("Entry " + std::to_string(i), "1");
        AddressBookFile::ImportSummary summary;
        Status s = file->import(entries, false, &summary);
        ASSERT_TRUE(s.ok()) << path << ": " << s.message;
        EXPECT_EQ(summary.added, 600u);
        EXPECT_EQ(indexes(path), before) << path;
        AddressBook back;
        ASSERT_TRUE(file->read(back).ok());
        EXPECT_EQ(back.persons.size(), 601u) << path;
        // Closes the book so that the connection below can write without meeting its locks.
        file.reset();
        // A plain connection goes round the checks that the import makes itself, so what refuses
        // the repeated address here is the index stored in the file.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "INSERT INTO persons (name, fax) VALUES ('Entry 599', '1')", nullptr, nullptr, nullptr),
                  SQLITE_CONSTRAINT)
            << path << ": the index still keeps each address once";
        sqlite3_close(db);
    }
    // Makes sure that the comparisons above were not between two empty texts: the fresh book has
    // its named unique index, and the old one has the automatic index, whose SQL part is empty.
    EXPECT_NE(indexes(fresh).find("persons_name_fax: CREATE UNIQUE INDEX"), std::string::npos) << indexes(fresh);
    EXPECT_NE(indexes(first).find("sqlite_autoindex_persons_1: \n"), std::string::npos) << indexes(first);
}

// Entries that did not come through an import reading's checks are checked by the import
// itself: one that breaks a rule of the records stops it, naming the entry, and nothing is stored.
TEST_F(FileFunctionsTest, AnImportChecksTheEntriesNobodyCheckedBefore) {
    std::string path = makeBook("unchecked.pab");
    std::unique_ptr<AddressBookFile> file;
    ASSERT_TRUE(AddressBookFile::open(path, AddressBookFile::Mode::Write, file).ok());
    std::vector<AddressBookFile::ImportEntry> entries(3);
    entries[0].person = person("Fine", "1");
    entries[1].person = person("Also fine", "2");
    // A person may not carry the fax number that marks groups. The two sound entries stand before
    // this one, so the empty book at the end shows that they were not kept either.
    entries[2].person = person("Reserved", kGroupFaxNumber);
    // The origin leads the error message, followed by the person's name in brackets, so a user can
    // find the entry in the source of the import.
    entries[2].origin = "line 4";
    AddressBookFile::ImportSummary summary;
    Status s = file->import(entries, false, &summary);
    EXPECT_EQ(s.code, PELM_ERR_RESERVED_FAX_NUMBER);
    // rfind with position 0 matches at the start alone; the wording after the prefix is left open.
    EXPECT_EQ(s.message.rfind("line 4 (Reserved): ", 0), 0u) << s.message;
    AddressBook back;
    ASSERT_TRUE(file->read(back).ok());
    EXPECT_TRUE(back.persons.empty());
}

// The index an import tells addresses apart with, grown far beyond the room it was made with.
TEST_F(FileFunctionsTest, TheAddressIndexFindsEveryAddressOnceAfterGrowing) {
    AddressIndex index;
    std::vector<std::string> names, faxes;
    // A name comes three times and a number a thousand times, but no pair twice: i = 2345 gives
    // "Name 345" with "2". Neither part alone is enough to find an entry.
    for (int i = 0; i < 3000; ++i) {
        names.push_back("Name " + std::to_string(i % 1000));
        faxes.push_back(std::to_string(i / 1000));
    }
    for (size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(index.insert(names[i], faxes[i], static_cast<uint16_t>(i + 1)).second);
    // This pair went in at i = 5 with id 6. The loop below still expects 6, so 9999 must be
    // dropped.
    index.keep("Name 5", "0", 9999);  // there already: kept under its first id
    // Both strings are temporaries that are gone after this statement. The lookup further down
    // works only if keep holds on to texts of its own.
    index.keep(std::string("Passing"), std::string("7"), 4000);
    EXPECT_EQ(index.size(), 3001u);
    for (size_t i = 0; i < names.size(); ++i) {
        const uint16_t *id = index.find(names[i], faxes[i]);
        ASSERT_NE(id, nullptr) << names[i];
        EXPECT_EQ(*id, i + 1);
        // Inserting a known pair changes nothing: the flag is false and the pointer leads to the
        // id stored first, not to the 1 passed here.
        auto [again, added] = index.insert(names[i], faxes[i], 1);
        EXPECT_FALSE(added);
        EXPECT_EQ(*again, i + 1);
    }
    ASSERT_NE(index.find("Passing", "7"), nullptr);
    EXPECT_EQ(*index.find("Passing", "7"), 4000);
    EXPECT_EQ(index.find("Name 5", "3"), nullptr);
    // Run together, "Name 50" and "" read the same as "Name 5" and "0", which is in the index. An
    // index that joined the two parts without telling where the name ends would find it.
    EXPECT_EQ(index.find("Name 50", ""), nullptr);
}

// A field's length in UTF-16 units, and its refusal of U+0000 and of broken UTF-8, wherever in
// the text they are: in the ASCII start that is counted eight bytes at a time, just after it,
// or after the first character that is not ASCII.
TEST(Utf16Units, CountsAndRefusesWhereverTheTextHasIt) {
    using namespace std::string_literals;
    // Units are not bytes: the ü takes two bytes but one unit, while the emoji takes four bytes
    // and two units, hence 8 + 2 = 10. The s suffix keeps a U+0000 inside the text, and "\x80"
    // stands apart from the letters because a hex escape would swallow a to f as further digits.
    const struct {
        std::string text;
        std::optional<size_t> units;
    } cases[] = {
        {"", 0},
        {"abcdefgh", 8},
        {"abcdefghijk", 11},
        {"Person M\u00fcller 1", 15},
        {"abcdefgh\U0001F600", 10},
        {"\u00fc", 1},
        {"abcdefg\0h"s, std::nullopt},
        {"abcdefghijklmno\0"s, std::nullopt},
        {"abcdefghi\0"s, std::nullopt},
        {"\0"s, std::nullopt},
        {"abcdefgh\u00fc\0"s, std::nullopt},
        {"abcdefgh\xC3", std::nullopt},
        {"abcdefgh\xFF", std::nullopt},
        {"\x80" "abcdefgh", std::nullopt},
        {"ab\u00fc", 3},
        {"abc\xE2\x82", std::nullopt},
        {"ab\0c"s, std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(utf16Units(c.text), c.units) << c.text.size() << " bytes: " << c.text;

    // Every character or fault at every place of an ASCII text of up to 20 bytes, which the
    // count takes eight bytes at a time with the last eight read again: as the converter
    // counts it, and refused where it holds U+0000.
    const std::string pieces[] = {"\0"s, "\u00e9", "\u20ac", "\U0001F600", "\x80", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xFF"};
    // Lengths 0 to 20 with each place in them give 231 positions, and with nine pieces 2079 texts.
    // They cover pieces that fall before, across and after the borders between eight-byte steps.
    for (size_t length = 0; length <= 20; ++length)
        for (size_t at = 0; at <= length; ++at)
            for (const std::string &piece : pieces) {
                std::string text(length, 'a');
                text.insert(at, piece);
                // The expected value for U+0000 is set by hand, since refusing it is a rule of the
                // field; for the other pieces the converter decides.
                const auto expected = piece == "\0"s ? std::nullopt : vdz::text::utf16Length(text);
                EXPECT_EQ(utf16Units(text), expected) << ::testing::PrintToString(text);
            }
}

// Ids above the file's highest run out in the middle of an import: the lowest free ones follow,
// then the import fails as full and stores nothing.
TEST_F(FileFunctionsTest, AnImportThatOverfillsTheFileStoresNothing) {
    std::string path = makeBook("full.pab");
    // Fills the ids 3 to 65534, which is 65532 persons, and leaves 1, 2 and 65535 free. One
    // statement does it, as adding so many through the interface would be slow.
    sql(path, "WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 FROM n WHERE i < 65534) "
              "INSERT INTO persons (id, name, fax) SELECT i, 'P' || i, i FROM n;");
    std::unique_ptr<AddressBookFile> file;
    ASSERT_TRUE(AddressBookFile::open(path, AddressBookFile::Mode::Write, file).ok());
    // One more than the three free ids, so the import runs out at its last entry, after ids were
    // found for the others.
    std::vector<AddressBookFile::ImportEntry> entries(4);
    for (size_t i = 0; i < entries.size(); ++i) entries[i].person = person("New " + std::to_string(i), "1");
    AddressBookFile::ImportSummary summary;
    Status s = file->import(entries, false, &summary);
    EXPECT_EQ(s.code, PELM_ERR_FULL);
    EXPECT_EQ(s.message, "the file holds 65535 entries, no id is left");
    AddressBook back;
    ASSERT_TRUE(file->read(back).ok());
    // The same number as before the import: the three entries that would have fitted were not
    // kept.
    EXPECT_EQ(back.persons.size(), 65532u);
    // With three entries the same import fits exactly. New 0 takes 65535, the one id above the
    // highest, and New 1 and New 2 take the gaps 1 and 2, which puts them first when the book is
    // read.
    entries.pop_back();
    ASSERT_TRUE(file->import(entries, false, &summary).ok());
    ASSERT_TRUE(file->read(back).ok());
    ASSERT_EQ(back.persons.size(), 65535u);
    EXPECT_EQ(back.persons[0].name, "New 1");
    EXPECT_EQ(back.persons[1].name, "New 2");
    EXPECT_EQ(back.persons.back().name, "New 0");
}

TEST_F(FileFunctionsTest, GroupsHoldAtMostTheRecordsMembers) {
    AddressBook content;
    // 40 persons, more than a group can hold, so that member 36 below is a real person and the
    // refusal is about the number of members, not an unknown id.
    for (int i = 0; i < 40; ++i) content.persons.push_back(person("P" + std::to_string(i), std::to_string(i)));
    std::string path = makeBook("big.pab", content);
    std::unique_ptr<AddressBookFile> file;
    ASSERT_TRUE(AddressBookFile::open(path, AddressBookFile::Mode::Write, file).ok());
    Group g;
    g.name = "Full";
    // 35 members are the most a group record has room for, so this one is just accepted.
    for (uint16_t i = 1; i <= 35; ++i) g.members.push_back(i);
    EXPECT_TRUE(file->addGroup(g).ok());
    g.name = "Over";
    g.members.push_back(36);
    EXPECT_EQ(file->addGroup(g).code, PELM_ERR_FULL);
    g.name = "Full";
    // Cut to one valid member, so that the name already in use is all that can be refused.
    g.members.resize(1);
    EXPECT_EQ(file->addGroup(g).code, PELM_ERR_EXISTS) << "group names are kept apart";
    // Removing a person takes it out of its groups.
    ASSERT_TRUE(file->removePerson(1).ok());
    AddressBook back;
    ASSERT_TRUE(file->read(back).ok());
    // Over and the second Full were refused, so one group is left; without person 1 it has 34
    // members and begins with 2.
    ASSERT_EQ(back.groups.size(), 1u);
    EXPECT_EQ(back.groups[0].members.size(), 34u);
    EXPECT_EQ(back.groups[0].members.front(), 2);
}

TEST_F(FileFunctionsTest, EditingAPersonOrGroupKeepsIdsAndMembershipsAndRefusesClashes) {
    const std::string path = (books() / "Edit.pab").string();
    ASSERT_TRUE(AddressBookFile::create(path).ok());
    std::unique_ptr<AddressBookFile> file;
    ASSERT_TRUE(AddressBookFile::open(path, AddressBookFile::Mode::Write, file).ok());
    std::vector<uint16_t> ids;
    // The ids passed as 0 are not used; the ones the file chose come back in ids and serve for the
    // groups and edits below.
    ASSERT_TRUE(file->addPersons({{0, "Anna", "1", "", "", 0}, {0, "Bob", "2", "", "", 0}, {0, "Carl", "3", "", "", 0}}, &ids).ok());
    uint16_t team = 0, other = 0;
    ASSERT_TRUE(file->addGroup({0, "Team", {ids[0], ids[1]}}, &team).ok());
    ASSERT_TRUE(file->addGroup({0, "Other", {}}, &other).ok());

    ASSERT_TRUE(file->updatePerson({ids[0], "Anna Schmidt", "10", "Acme", "n", 5}).ok());
    // New name, Carl added, Bob removed and Anna moved to the end in one update: the member list
    // given replaces the old one whole.
    ASSERT_TRUE(file->updateGroup({team, "Core Team", {ids[2], ids[0]}}).ok());
    // Each refusal leaves the file as it was.
    const std::vector<std::pair<Status, int32_t>> refused = {
        {file->updatePerson({ids[1], "Carl", "3", "", "", 0}), PELM_ERR_EXISTS},
        {file->updatePerson({ids[1], "", "2", "", "", 0}), PELM_ERR_NO_NAME},
        {file->updatePerson({ids[1], std::string(33, 'b'), "2", "", "", 0}), PELM_ERR_TEXT_TOO_LONG},
        {file->updatePerson({999, "Nobody", "9", "", "", 0}), PELM_ERR_INVALID_ARGUMENT},
        {file->updateGroup({other, "Core Team", {}}), PELM_ERR_EXISTS},
        {file->updateGroup({other, "Other", {ids[1], 999}}), PELM_ERR_INVALID_ARGUMENT},
        {file->updateGroup({other, "Other", std::vector<uint16_t>(PELM_MYFAX_GROUP_MAX_MEMBERS + 1, ids[1])}), PELM_ERR_FULL},
        {file->updateGroup({999, "Nowhere", {}}), PELM_ERR_INVALID_ARGUMENT},
    };
    // The calls ran in the order written while the vector was being filled, so later ones met a
    // file that the earlier ones had already tried to change. The position is printed to tell
    // which refusal was off.
    for (size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(refused[i].first.code, refused[i].second) << i;

    AddressBook book;
    ASSERT_TRUE(file->read(book).ok());
    ASSERT_EQ(book.persons.size(), 3u);
    EXPECT_EQ(book.persons[0].id, ids[0]);
    EXPECT_EQ(book.persons[0].name, "Anna Schmidt");
    EXPECT_EQ(book.persons[0].company, "Acme");
    // Three refused updates aimed at Bob, so his unchanged name shows that none of them was
    // written even in part.
    EXPECT_EQ(book.persons[1].name, "Bob");
    ASSERT_EQ(book.groups.size(), 2u);
    EXPECT_EQ(book.groups[0].name, "Core Team");
    EXPECT_EQ(book.groups[0].members, (std::vector<uint16_t>{ids[2], ids[0]}));
    EXPECT_EQ(book.groups[1].name, "Other");
    // The refused member lists for Other, one with an unknown id and one too long, also left no
    // valid member behind.
    EXPECT_TRUE(book.groups[1].members.empty());
}

// A person's texts as the handle gives them out in UTF-8 are exactly those its record carries
// in UTF-16, as a reader of the record takes them (the text of a field that reads, else
// nothing), for whatever a file's row holds: texts and blobs, empty texts, texts that fill
// their field, characters of every length, and a file kept in UTF-16. A row the record could
// not carry fails the read, for both alike.
struct StoredTexts {
    const char *what;
    std::string name, fax, company, note;
    // False marks a row that the record could not carry; reading its file must then fail as a
    // whole.
    bool readable = true;
};

void PrintTo(const StoredTexts &c, std::ostream *os) { *os << c.what; }

// Counts characters, not bytes: the two-byte é 32 times is 64 bytes but just the 32 units that
// fill a name.
std::string repeat(std::string_view text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// An SQL literal of exactly these bytes, as text or as a blob.
std::string literal(const std::string &bytes, bool blob) {
    // Each byte becomes two hex digits, so "An" gives X'416E'. The cast to TEXT keeps the bytes as
    // they are, which brings U+0000 and broken UTF-8 into a text column; a quoted literal could
    // not carry them.
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "X'";
    for (unsigned char c : bytes) out += {hex[c >> 4], hex[c & 15]};
    out += "'";
    return blob ? out : "CAST(" + out + " AS TEXT)";
}

// The fields take 32, 50, 64 and 254 units. A four-byte character needs two units, so 16 of them
// fill a name, and after 31 letters one more makes 33 and is too long. Rows with an empty name or
// number count as readable, as they fit the record.
const StoredTexts kStoredTexts[] = {
    {"ascii", "Ann Example", "+49 30 1234567", "Example Ltd", "Call first"},
    {"no_company_or_note", "Ann", "1", "", ""},
    {"no_name", "", "1", "c", "n"},
    {"no_number", "Ann", "", "c", "n"},
    {"fields_filled_exactly", std::string(32, 'N'), std::string(50, '9'), std::string(64, 'C'), std::string(254, 'O')},
    {"two_and_three_bytes_filling_fields", repeat("\xC3\xA9", 32), repeat("\xE2\x82\xAC", 50), repeat("\xE6\x97\xA5", 64),
     repeat("\xC3\x9F", 254)},
    {"four_bytes_filling_the_name", repeat("\xF0\x9F\x98\x80", 16), "1", repeat("\xF0\x90\x8D\x88", 32), "n"},
    {"four_bytes_one_unit_too_many", std::string(31, 'N') + "\xF0\x9F\x98\x80", "1", "", "", false},
    {"number_one_too_long", "Ann", std::string(51, '9'), "", "", false},
    {"note_one_too_long", "Ann", "1", "", std::string(255, 'O'), false},
    {"embedded_nul", std::string("An\0n", 4), "1", "", "", false},
    {"nul_only_in_the_note", "Ann", "1", "", std::string("\0", 1), false},
    {"invalid_utf8", "An\xC3\x28", "1", "", "", false},
    {"utf8_surrogate", "An\xED\xA0\x80", "1", "", "", false},
    {"overlong_utf8", "An\xC0\xAF", "1", "", "", false},
};

class StoredTextsTest : public FileFunctionsTest, public ::testing::WithParamInterface<StoredTexts> {};

TEST_P(StoredTextsTest, TheHandsTextsAreThoseOfTheRecord) {
    const StoredTexts &c = GetParam();
    // Zed has id 1 and the row under test gets id 7, so the two can be told apart after reading,
    // and a sound row stands beside the one in question.
    const std::string good = makeBook("good.pab", AddressBook{{person("Zed", "9")}, {}});
    // As bytes (text or blob) into a UTF-8 file; as quoted text, which SQLite turns into the
    // file's UTF-16, into the other.
    const auto rowSql = [&](std::function<std::string(const std::string &)> value) {
        // Rows with an empty name or number could not be inserted while the file's own checks were
        // on.
        return "PRAGMA ignore_check_constraints = ON; INSERT INTO persons (id, name, fax, company, note, written) VALUES "
               "(7, " + value(c.name) + ", " + value(c.fax) + ", " + value(c.company) + ", " + value(c.note) +
               ", 1700000000);";
    };
    // A single quote is doubled, as SQL needs within quotes. This form serves readable cases
    // alone, which hold no U+0000 that would end the statement early.
    const auto quoted = [](const std::string &text) {
        std::string out = "'";
        for (char ch : text) out += ch == '\'' ? std::string("''") : std::string(1, ch);
        return out + "'";
    };
    // The same rows in a file kept in UTF-16.
    const std::string utf16 = (scratch() / "utf16.pab").string();
    makeUtf16Book(utf16, good);
    // The UTF-16 file gets Zed by hand, so that it too reads as two persons.
    sql(utf16, "INSERT INTO persons (id, name, fax) VALUES (1, 'Zed', '9');");
    struct Variant {
        const char *what;
        std::string path;
        bool blob;
    };
    std::vector<Variant> variants;
    for (bool blob : {false, true}) {
        std::string path = (scratch() / (std::string(blob ? "blob" : "text") + ".pab")).string();
        // Each variant starts from its own copy, since the row under test has the same id 7 in
        // both.
        std::filesystem::copy_file(good, path);
        sql(path, rowSql([blob](const std::string &text) { return literal(text, blob); }).c_str());
        variants.push_back({blob ? "UTF-8 file, blobs" : "UTF-8 file, texts", path, blob});
    }
    // Only a text the file can carry reaches a UTF-16 file.
    if (c.readable) {
        sql(utf16, rowSql(quoted).c_str());
        variants.push_back({"UTF-16 file, texts", utf16, false});
    }

    for (const Variant &v : variants) {
        SCOPED_TRACE(v.what);
        auto h = makeHandle();
        const int32_t rc = PelmGADFile_Read(v.path.c_str(), h.get(), 0);
        // One bad row fails the read of the whole file, although Zed's row is sound, so there are
        // no texts left to compare.
        if (!c.readable) {
            EXPECT_EQ(rc, PELM_ERR_NOT_ADDRESS_BOOK);
            continue;
        }
        ASSERT_EQ(rc, PELM_OK);
        ASSERT_EQ(PELMData_GetCount_MyFax(h.get()), 2);
        for (int32_t i = 0; i < 2; ++i) {
            PELMMyFaxRecord record;
            ASSERT_EQ(PELMData_GetAt_MyFax(h.get(), i, &record), PELM_OK);
            PELMMyFaxTexts texts;
            ASSERT_EQ(PELMData_GetTexts_MyFax(h.get(), i, &texts), PELM_OK);
            // Takes the record's field back to UTF-8 as a reader would; a field that does not read
            // counts as empty.
            auto fromRecord = [](const uint8_t *field, size_t size) {
                std::string text;
                return getField(field, size, text) == PELM_OK ? text : std::string();
            };
            // For length 0 the pointer is not looked at, so the comparison does not depend on what
            // it is for an empty text.
            auto given = [](const char *text, size_t length) { return length ? std::string(text, length) : std::string(); };
            EXPECT_EQ(given(texts.name, texts.nameLength), fromRecord(record.name, sizeof record.name));
            EXPECT_EQ(given(texts.faxNumber, texts.faxNumberLength), fromRecord(record.faxNumber, sizeof record.faxNumber));
            EXPECT_EQ(given(texts.company, texts.companyLength), fromRecord(record.company, sizeof record.company));
            EXPECT_EQ(given(texts.note, texts.noteLength), fromRecord(record.note, sizeof record.note));
            EXPECT_EQ(texts.entryId, getU16(record.entryId));
            EXPECT_EQ(texts.timeWritten, getI64(record.timeWritten));
            // The comparisons above show that the two ways agree; for the row under test the
            // original bytes are checked too, as both could be wrong in the same way.
            if (texts.entryId == 7) {
                EXPECT_EQ(given(texts.name, texts.nameLength), c.name);
                EXPECT_EQ(given(texts.faxNumber, texts.faxNumberLength), c.fax);
                EXPECT_EQ(given(texts.company, texts.companyLength), c.company);
                EXPECT_EQ(given(texts.note, texts.noteLength), c.note);
                EXPECT_EQ(texts.timeWritten, 1700000000);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StoredTextsTest, ::testing::ValuesIn(kStoredTexts),
                         [](const auto &info) { return std::string(info.param.what); });

// Whether a text fits a record field: its UTF-16 units and the NUL unit within the field, and
// only for well-formed UTF-8 without U+0000, wherever in the text the fault stands.
TEST(FieldFit, ATextFitsWithItsNulUnitAndOnlyAsValidText) {
    struct Case {
        std::string text;
        size_t field;
        bool fits;
    };
    // Field sizes are in bytes: 66 hold 33 units, so 32 and the terminator. An empty text still
    // needs the 2 bytes of its terminator and does not fit into 0. 30 letters and a four-byte
    // character are 32 units and fit; 31 letters with it are 33 and do not.
    const Case cases[] = {
        {"", 2, true},
        {"", 0, false},
        {std::string(32, 'a'), 66, true},
        {std::string(33, 'a'), 66, false},
        {std::string(16, 'a') + "\x7F", 66, true},
        {std::string(31, 'a') + "\xC3\xA9", 66, true},
        {std::string(32, 'a') + "\xC3\xA9", 66, false},
        {std::string(30, 'a') + "\xF0\x9F\x98\x80", 66, true},
        {std::string(31, 'a') + "\xF0\x9F\x98\x80", 66, false},
        {std::string("abcdefgh\0", 9), 66, false},
        {std::string("abc\0defghijk", 12), 66, false},
        {std::string("\0", 1), 66, false},
        {std::string(12, 'a') + "\x80", 66, false},
        {"abcdefgh\xC3", 66, false},
        {"\xED\xA0\x80", 66, false},
        {"\xC0\xAF", 66, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text) + " in " + std::to_string(c.field) + " bytes");
        EXPECT_EQ(fitsField(c.text, c.field), c.fits);
        // The buffer has exactly the size of the field. The check made beforehand and the function
        // that writes must give the same answer, or a text that passed the check could still fail
        // when its record is made.
        std::vector<uint8_t> field(c.field);
        EXPECT_EQ(putField(field.data(), field.size(), c.text) == PELM_OK, c.fits) << "the record writer agrees";
    }
}

TEST_F(FileFunctionsTest, TextsOutsideTheHandleAreRefusedAndLeaveTheBufferAlone) {
    const std::string path = makeBook("one.pab", AddressBook{{person("Ann", "1")}, {}});
    auto h = makeHandle();
    PELMMyFaxTexts texts{};
    // A mark that is not the id Ann gets, so a refused call that wrote to the buffer would show.
    texts.entryId = 42;
    EXPECT_EQ(PELMData_GetTexts_MyFax(h.get(), 0, &texts), PELM_ERR_INVALID_ARGUMENT) << "nothing read yet";
    ASSERT_EQ(PelmGADFile_Read(path.c_str(), h.get(), 0), PELM_OK);
    EXPECT_EQ(PELMData_GetTexts_MyFax(nullptr, 0, &texts), PELM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PELMData_GetTexts_MyFax(h.get(), 0, nullptr), PELM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PELMData_GetTexts_MyFax(h.get(), -1, &texts), PELM_ERR_INVALID_ARGUMENT);
    // Position 1 equals the count of a book with one person, so it is the first one out of range.
    EXPECT_EQ(PELMData_GetTexts_MyFax(h.get(), 1, &texts), PELM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(texts.entryId, 42);
    ASSERT_EQ(PELMData_GetTexts_MyFax(h.get(), 0, &texts), PELM_OK);
    EXPECT_EQ(std::string(texts.name, texts.nameLength), "Ann");
}

}  // namespace
}  // namespace pelmora::test
