// The fax dialog's address book files: the list offered when the dialog opens, choosing one,
// and storing selected recipients into it, with real files in the test's library folder.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/ui/Dictionary.h"
#include "platform/ui/PopUpButton.h"
#include "tests/picker/PickerFixture.h"

namespace vdz::pickertest {
namespace {

using namespace vdz::ui;

// Plays scripted steps in the fax dialog and then reads the address book files back from disk to
// see what was stored. Books and recipients are set up before runSteps(), because the file list is
// filled when the dialog opens. Probe steps run the entry of checks with the same name while the
// dialog is open; stored entries and alerts are compared after it has closed. Storing a selection
// is all or nothing: one recipient that cannot be stored keeps the others out as well.
struct FileEntry {
    std::string name, path;
    bool operator==(const FileEntry &) const = default;
};

// Takes the entries in arranged order, so a comparison covers the order of the list as well as its
// content.
std::vector<FileEntry> fileEntries(const ArrayController &list) {
    std::vector<FileEntry> out;
    for (const auto &entry : list.arrangedObjects())
        out.push_back({entry.objectValue()->valueForKey("name").stringValue(),
                       entry.objectValue()->valueForKey("path").stringValue()});
    return out;
}

// Whole seconds, with the fraction cut off. Taken before and after a store, two calls give the
// bounds between which the written time must lie.
int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST_F(Picker, EveryBookOfTheFolderIsOfferedWithItsPathAndTheFirstIsSelected) {
    // Made out of alphabetical order, so the sorted list expected below cannot come from the order
    // of creation.
    for (const char *name : {"gamma", "alpha", "beta"}) book(name);
    // Not address books: another ending, a hidden file.
    std::ofstream(library.books() / "notes.txt") << "x";
    std::ofstream(library.books() / ".hidden.pab") << "x";
    checks["open"] = [&] {
        const std::string dir = library.books().string();
        EXPECT_EQ(fileEntries(*controller->addressFileList),
                  (std::vector<FileEntry>{{"alpha.pab", dir + "/alpha.pab"},
                                          {"beta.pab", dir + "/beta.pab"},
                                          {"gamma.pab", dir + "/gamma.pab"}}));
        EXPECT_EQ(controller->addressFileList->selectionIndexes(), (std::vector<size_t>{0}));
        auto popup = control<PopUpButton>("addressBookFilePopup");
        EXPECT_EQ(popup->numberOfItems(), 3);
        EXPECT_EQ(popup->indexOfSelectedItem(), 0);
        EXPECT_TRUE(controller->isAddressFileAvailable);
    };
    addRecords({{"Ann", "1"}});
    // The button needs both a file to add to and a selected recipient, so it is looked at after
    // the row is selected.
    checks["selected"] = [&] { EXPECT_TRUE(snapshot().enabled.at("addToAddressBookButton")); };
    runSteps(R"([{"probe": "open"}, {"rows": "recipientTable", "indexes": [0]}, {"probe": "selected"},
                 {"click": "stopButton"}])");
}

TEST_F(Picker, AnEmptyFolderOffersNothingAndAddingToAFileIsNotOffered) {
    // The last opening offered a file; this one finds the folder empty.
    std::string only = book("only");
    // This first opening sets the availability to true, so the false expected later is a change
    // and not just a starting value.
    runSteps(R"([{"click": "stopButton"}])");
    ASSERT_TRUE(controller->isAddressFileAvailable);
    std::filesystem::remove(only);
    addRecords({{"Ann", "1"}});
    checks["open"] = [&] {
        EXPECT_EQ(controller->addressFileList->count(), 0u);
        EXPECT_FALSE(controller->isAddressFileAvailable);
        EXPECT_FALSE(snapshot().enabled.at("addToAddressBookButton"));
    };
    // The probe runs before and after a row is selected. The second run shows that the button
    // stays disabled for want of a file, not for want of a selection.
    runSteps(R"([{"probe": "open"}, {"rows": "recipientTable", "indexes": [0]}, {"probe": "open"},
                 {"click": "stopButton"}])");
}

TEST_F(Picker, WithoutAFolderTheListStaysEmptyAndTheAvailabilityKeepsItsValue) {
    book("only");
    runSteps(R"([{"click": "stopButton"}])");
    ASSERT_TRUE(controller->isAddressFileAvailable);
    // A folder that cannot be made: its parent is a file.
    std::ofstream(library.scratch() / "plain") << "x";
    // Points the address book folder below a regular file, where no directory can be created. The
    // setting lasts until the end of the test.
    vdz::test::ScopedEnv noFolder{"PELMORA_ADDRESS_BOOK_DIR", (library.scratch() / "plain" / "books").string()};
    checks["open"] = [&] {
        EXPECT_EQ(controller->addressFileList->count(), 0u);
        // This value is left from the first opening. An empty folder sets it to false, but without
        // a folder it is not touched.
        EXPECT_TRUE(controller->isAddressFileAvailable);
    };
    runSteps(R"([{"probe": "open"}, {"click": "stopButton"}])");
}

TEST_F(Picker, TheChosenFileTakesTheSelectedRecipientsWithNameNumberAndTime) {
    std::string alpha = book("alpha");
    std::string beta = book("beta");
    addRecords({{"Zoe", "555-1"}, {"Max", "555-2"}, {"Ann", "555-3"}});
    int64_t before = nowSeconds();
    // Display order: Zoe, Max, Ann; Zoe and Ann are stored.
    runSteps(R"([{"select": "addressBookFilePopup", "item": "beta.pab"},
                 {"rows": "recipientTable", "indexes": [0, 2]}, {"click": "addToAddressBookButton"},
                 {"answer": "Added to Address Book.", "button": "OK"}, {"click": "stopButton"}])");
    int64_t after = nowSeconds();
    // The list is sorted by name, so beta.pab has index 1 after alpha.pab.
    EXPECT_EQ(controller->addressFileList->selectionIndex(), 1);
    EXPECT_TRUE(readBook(alpha).empty());
    auto stored = readBook(beta);
    ASSERT_EQ(stored.size(), 2u);
    // A set, because the order of entries within the book is not part of this test. The count
    // checked above makes sure that no duplicate is hidden by it.
    std::set<std::pair<std::string, std::string>> pairs;
    for (const auto &e : stored) {
        pairs.insert({e.name, e.fax});
        EXPECT_EQ(e.company, "");
        EXPECT_EQ(e.note, "");
        EXPECT_GE(e.written, before);
        EXPECT_LE(e.written, after);
        EXPECT_TRUE(e.restZero);
    }
    EXPECT_EQ(pairs, (std::set<std::pair<std::string, std::string>>{{"Zoe", "555-1"}, {"Ann", "555-3"}}));
    EXPECT_EQ(lines("alert"), (std::vector<std::string>{alert("Added to Address Book.")}));
}

TEST_F(Picker, NothingOfTheSelectionIsStoredWhenOneRecipientCannotBe) {
    struct Case {
        const char *what;
        Recipients records;  // all selected
        const char *message;
    };
    // The longest name and number that can be stored. The cases below add one character to each,
    // giving 33 and 51 units.
    const std::string name32(32, 'n'), number50(50, '1');
    // Where there are two recipients, Ann comes first and could be stored alone, so finding only
    // Kim in the file proves that no part of the selection was written.
    const Case cases[] = {
        {"a recipient without a name", {{"Ann", "1"}, {"", "2"}}, "No name specified."},
        {"a name of 33 units", {{"Ann", "1"}, {name32 + "x", "2"}}, "Cannot add to the file."},
        {"a number of 51 units", {{"Ann", "1"}, {"Bob", number50 + "2"}}, "Cannot add to the file."},
        {"an address already in the file", {{"Kim", "9"}}, "Address already exists."},
        // The picker would show such a person as a group that can never be sent to.
        {"a fax number that is the word Group", {{"Ann", "1"}, {"Bob", "Group"}}, "Cannot add to the file."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Destroys the old transcript before the new one is made; with the assignment alone the
        // new one would be constructed first.
        transcript.reset();
        transcript = std::make_unique<vdz::ui::Transcript>(nullptr);
        // Each case starts from a folder whose only book holds just Kim, whatever the case before
        // left there.
        std::filesystem::remove_all(library.books());
        std::filesystem::create_directories(library.books());
        std::string path = book("office", {{person("Kim", "9")}, {}});
        // Recipients of the previous case would otherwise keep the first rows, and the indexes
        // below would select them instead.
        controller->addressArrayController->removeAllObjects();
        addRecords(c.records);
        std::string indexes = c.records.size() == 2 ? "[0, 1]" : "[0]";
        runSteps(R"([{"rows": "recipientTable", "indexes": )" + indexes +
                 R"(}, {"click": "addToAddressBookButton"}, {"answer": ")" + c.message +
                 R"(", "button": "OK"}, {"click": "stopButton"}])");
        auto stored = readBook(path);
        // Ends the test if the count is wrong, as the next line reads the first entry.
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].name, "Kim");
        EXPECT_EQ(lines("alert"), (std::vector<std::string>{alert(c.message)}));
    }
}

TEST_F(Picker, ARecipientSelectedTwiceIsStoredOnce) {
    std::string path = book("office");
    // The user allowed the duplicate in the dialog; both records of Zoe are selected.
    addRecords({{"Zoe", "555-1"}, {"Zoe", "555-1"}, {"Max", "555-2"}});
    runSteps(R"([{"rows": "recipientTable", "indexes": [0, 1, 2]}, {"click": "addToAddressBookButton"},
                 {"answer": "Added to Address Book.", "button": "OK"}, {"click": "stopButton"}])");
    // A multiset keeps equal pairs apart, so Zoe stored twice would fail here, where a set would
    // hide it.
    std::multiset<std::pair<std::string, std::string>> pairs;
    for (const auto &e : readBook(path)) pairs.insert({e.name, e.fax});
    EXPECT_EQ(pairs, (std::multiset<std::pair<std::string, std::string>>{{"Max", "555-2"}, {"Zoe", "555-1"}}));
    EXPECT_EQ(lines("alert"), (std::vector<std::string>{alert("Added to Address Book.")}));
}

TEST_F(Picker, TheLongestNameAndNumberAreStored) {
    const std::string name32(32, 'n'), number50(50, '1');
    std::string path = book("office");
    // Both texts are exactly at their limits, 32 and 50 units; one more in either is refused in
    // the test of refused selections.
    addRecords({{name32, number50}});
    runSteps(R"([{"rows": "recipientTable", "indexes": [0]}, {"click": "addToAddressBookButton"},
                 {"answer": "Added to Address Book.", "button": "OK"}, {"click": "stopButton"}])");
    auto stored = readBook(path);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, name32);
    EXPECT_EQ(stored[0].fax, number50);
}

TEST_F(Picker, AFileThatCannotBeWrittenGivesTheGeneralMessage) {
    std::string path = book("office");
    addRecords({{"Ann", "1"}});
    // Overwrites the book from a probe, when the dialog has already listed it. The file can
    // therefore still be chosen, and the failure shows only when the recipient is to be stored.
    checks["break"] = [&] { std::ofstream(path, std::ios::trunc) << "not an address book"; };
    runSteps(R"([{"probe": "break"}, {"rows": "recipientTable", "indexes": [0]}, {"click": "addToAddressBookButton"},
                 {"answer": "Cannot add to the file.", "button": "OK"}, {"click": "stopButton"}])");
}

}  // namespace
}  // namespace vdz::pickertest
