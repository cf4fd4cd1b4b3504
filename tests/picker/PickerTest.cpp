// The address book picker on the PC address book as a user works it: loading and sorting,
// searching, adding persons and groups with the limit and the duplicate question, removing,
// the property panels, and closing with Save or Cancel.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include <sqlite3.h>

#include "VuruzoDozPDE/Sources/AddressBookRow.h"
#include "VuruzoDozPDE/Sources/AddressBookView.h"
#include "VuruzoDozPDE/Sources/AddressInfo.h"
#include "common/UtilityFunctions.h"
#include "platform/system/System.h"
#include "platform/ui/Button.h"
#include "platform/ui/ClassNames.h"
#include "platform/ui/Dictionary.h"
#include "platform/ui/SearchField.h"
#include "platform/ui/TabView.h"
#include "tests/picker/PickerFixture.h"

namespace vdz::pickertest {
namespace {

using namespace vdz::ui;

// The log line for a group with a member id that finds no row in the list. logLines() picks out
// exactly this text.
const char *kNotFound = "Error. Some addresses not found in the address book.";

// Shown order, names descending: Team, Smith, Lismore, Jones, Bob, anna.
pelmora::AddressBook office() {
    // Positions follow this order from 1, so the group {1, 3} is Smith and Jones. The small letter
    // of anna tests the sorting: without regard to case she comes last in descending order, while
    // a comparison by bytes would put her first.
    return {{person("Smith", "100", "ACME", "first floor"), person("Lismore", "200"), person("Jones", "300"),
             person("anna", "400"), person("Bob", "500")},
            {group("Team", {1, 3})}};
}

// The rows as the picker shows them, where a group has the word Group in place of a number. The
// row indexes in the scripts count along this list from 0: Team 0, Smith 1, Lismore 2, Jones 3,
// Bob 4, anna 5.
const Recipients kOfficeRows{{"Team", "Group"}, {"Smith", "100"}, {"Lismore", "200"},
                             {"Jones", "300"},  {"Bob", "500"},   {"anna", "400"}};

class PCPicker : public Picker {
protected:
    void SetUp() override {
        Picker::SetUp();
        book("office", office());
    }
    // Runs `sql` on the book at `path` past its rules, as another program could have.
    static void damage(const std::string &path, const std::string &sql) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const std::string statements = "PRAGMA ignore_check_constraints = ON; " + sql;
        EXPECT_EQ(sqlite3_exec(db, statements.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // Steps that open the picker on the PC tab.
    static std::string open() { return R"({"click": "lookUpAddressBookButton"})"; }
    std::vector<std::string> logLines() const {
        std::vector<std::string> out;
        // Other log lines are dropped, so a test can compare the whole result and thereby also
        // count how often the line was written.
        for (const auto &line : lines("log"))
            if (line == kNotFound) out.push_back(line);
        return out;
    }
};

TEST_F(PCPicker, TheLayoutMakesThePickerOnTheDialogsOwnLists) {
    auto p = picker();
    EXPECT_EQ(p->className(), "AddressBookController");
    // Both are comparisons of pointers: the picker works on the dialog's own list objects, so what
    // it adds or removes is at once in the dialog's recipients and needs no copying back.
    EXPECT_EQ(p->addressArrayController, controller->addressArrayController);
    EXPECT_EQ(p->addressFileList, controller->addressFileList);
    for (const auto &list : {p->pcAddressList, p->deviceAddressList, p->groupMemberList}) {
        ASSERT_TRUE(list);
        const auto &sort = list->sortDescriptors();
        ASSERT_EQ(sort.size(), 2u);
        // False means descending. The number is the second key and decides between rows whose
        // names are alike but for case.
        EXPECT_EQ(sort[0], SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("name", false));
        EXPECT_EQ(sort[1], SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("phoneNumber", false));
    }
    // The file list has no sort keys, so its files keep the order in which they were put there.
    EXPECT_TRUE(p->addressFileList->sortDescriptors().empty());
    ASSERT_TRUE(p->addressBookSettingPanel && p->userPropertyPanel && p->groupPropertyPanel);
    EXPECT_TRUE(p->userPropertyDictionary && p->groupPropertyDictionary);
    auto view = std::dynamic_pointer_cast<vdzp::AddressBookView>(p->addressBookSettingPanel->contentView());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->className(), "AddressBookView");
    ASSERT_TRUE(view->addressSourceTabView);
    EXPECT_EQ(view->addressSourceTabView->numberOfTabViewItems(), 2);
    // The delegate is cast to the common base so that it can be compared with the picker; the tab
    // view has to report its tab changes to this very object.
    EXPECT_EQ(std::dynamic_pointer_cast<Object>(view->addressSourceTabView->delegate()), std::shared_ptr<Object>(p));
    EXPECT_EQ(p->pcAddressTableView, pickerView("pcAddressTableView"));
    EXPECT_EQ(p->deviceAddressTableView, pickerView("deviceAddressTableView"));
    EXPECT_EQ(pickerView("pcAddressSearchField")->className(), kSearchFieldClassName);
    EXPECT_FALSE(p->password);
    // The flags are read by key, by the names given here. Nothing is selected yet, so adding,
    // showing properties and removing must all be off.
    for (const char *flag : {"canAddPCAddressData", "canShowPCAddressProperty", "canAddDeviceAddressData",
                             "canShowDeviceAddressProperty", "canRemoveDestinationAddress"})
        EXPECT_FALSE(p->valueForKey(flag).boolValue()) << flag;
}

TEST_F(PCPicker, OpeningReadsTheSelectedFileOnceAndShowsItsRowsNamesDescending) {
    // One recipient exists before the opening; with an empty list the comparison of the snapshot
    // below would hold even if no snapshot were taken.
    addRecords({{"Old", "9"}});
    auto recipientsAtOpening = controller->addressArrayController->arrangedObjects();
    checks["open"] = [&] {
        EXPECT_EQ(shown("pcAddressTableView"), kOfficeRows);
        // The unfiltered copy has the same number of rows as the table, the group included. Later
        // searches go over this copy and not over what the table happens to show.
        EXPECT_EQ(picker()->originalPCAddressList.listValue().size(), kOfficeRows.size());
        EXPECT_EQ(picker()->oldAddresses, recipientsAtOpening);
        EXPECT_EQ(picker()->addressBookSettingPanel->title(), "Address Book");
        // Person rows carry their id, company and note ("" when empty); the group its member ids.
        auto rows = picker()->pcAddressList->arrangedObjects();
        auto team = rows[0].objectValue(), smith = rows[1].objectValue(), lismore = rows[2].objectValue(),
             jones = rows[3].objectValue();
        EXPECT_EQ(smith->valueForKey("company").stringValue(), "ACME");
        EXPECT_EQ(smith->valueForKey("note").stringValue(), "first floor");
        EXPECT_TRUE(lismore->hasKey("company") && lismore->hasKey("note"));
        EXPECT_EQ(lismore->valueForKey("company"), Value(""));
        // The book names members by position, the row by id. Positions 1 and 3 have become the ids
        // of Smith and Jones, in the group's order.
        EXPECT_EQ(team->valueForKey("userIDList"),
                  Value(Value::List{smith->valueForKey("Id"), jones->valueForKey("Id")}));
        // The key is absent, not empty, so a group's row carries no id by which a person could be
        // looked up.
        EXPECT_FALSE(team->hasKey("Id"));
        // One marked way tells a group: its kind, not its fax number.
        EXPECT_TRUE(com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::addressBookRowOf(rows[0])->isGroup());
        EXPECT_FALSE(com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::addressBookRowOf(rows[1])->isGroup());
    };
    runSteps("[" + open() + R"(, {"probe": "open"}, {"click": "saveAddressButton"}, {"click": "stopButton"}])");
    // The exact list of two also shows that neither property panel opened during the run.
    EXPECT_EQ(lines("window opened"), (std::vector<std::string>{"\"Fax Setting\"", "\"Address Book\""}));
    EXPECT_TRUE(lines("alert").empty());
    // Closing discards the snapshot and the unfiltered copy.
    EXPECT_TRUE(picker()->oldAddresses.empty());
    EXPECT_TRUE(picker()->originalPCAddressList.listValue().empty());
}

// An entry without a name or a number (which a file the library did not write can hold) ends
// the load where it stands: the rows before it are shown, one log line says what was wrong,
// and the unfiltered copy is left as it was.
TEST_F(PCPicker, AnEntryWithoutANameOrNumberEndsTheLoadThereWithItsLogLine) {
    struct Case {
        const char *what, *sql, *line;
        Recipients shown;
    };
    // Persons are loaded in the book's order and groups after them. A nameless third person
    // therefore leaves Smith and Lismore, a second person without a number leaves Smith alone, and
    // a nameless group still leaves all five persons. An empty blob counts as a missing name just
    // as an empty text does.
    const Case cases[] = {
        {"the third person without a name", "UPDATE persons SET name = '' WHERE id = 3",
         "initPCAdressBookTab: Individual - Invalid name", {{"Smith", "100"}, {"Lismore", "200"}}},
        {"the second person without a number", "UPDATE persons SET fax = '' WHERE id = 2",
         "initPCAdressBookTab: Individual - Invalid Phone Number", {{"Smith", "100"}}},
        {"the first person's name a blob of nothing", "UPDATE persons SET name = X'' WHERE id = 1",
         "initPCAdressBookTab: Individual - Invalid name", {}},
        {"a group without a name", "UPDATE fax_groups SET name = ''",
         "initPCAdressBookTab: Group - Invalid name",
         {{"Smith", "100"}, {"Lismore", "200"}, {"Jones", "300"}, {"Bob", "500"}, {"anna", "400"}}},
    };
    const std::string path = (library.books() / "office.pab").string();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a sound book; otherwise the damage of the earlier cases would end
        // the load before the entry under test.
        std::filesystem::remove(path);
        book("office", office());
        damage(path, c.sql);
        // A new transcript keeps the log lines of the case before out of this comparison.
        transcript = std::make_unique<Transcript>(nullptr);
        checks["open"] = [&] {
            EXPECT_EQ(shown("pcAddressTableView"), c.shown);
            // Empty because closing the picker in the run before discarded the copy and a load
            // that stops early does not fill it, even where rows are shown.
            EXPECT_TRUE(picker()->originalPCAddressList.listValue().empty());
        };
        runSteps("[" + open() + R"(, {"probe": "open"}, {"click": "saveAddressButton"}, {"click": "stopButton"}])");
        std::vector<std::string> loadLines;
        for (const auto &line : lines("log"))
            if (line.starts_with("initPCAdressBookTab")) loadLines.push_back(line);
        EXPECT_EQ(loadLines, std::vector<std::string>{c.line});
    }
}

// A book large enough that its rows are made and sorted by other threads while it is read
// shows every row once, in order; rows whose name and number differ only in case stand in the
// book's order though their parts were sorted apart; an unsound entry late in the book still
// ends the load there, and a damaged one there fails the whole read.
TEST_F(PCPicker, ALargeBookShowsEveryRowOnceAndStopsAtItsFirstUnsoundEntry) {
    // The expected rows are worked out here independently of the picker, by a stable sort of the
    // same persons, and compared for a sound book, one with a missing number and one that cannot
    // be read.
    constexpr int kPersons = 20000;
    const char *alike[] = {"Shared Name", "SHARED NAME", "shared name", "sHARED nAME", "Shared name"};
    pelmora::AddressBook large;
    for (int i = 0; i < kPersons; ++i) {
        // True for i = 7, 4007, 8007, 12007 and 16007, so i / 4000 takes each of the five
        // spellings once, far apart in the book. The other names are scattered: 7919 shares no
        // factor with 20000, so the remainders do not repeat, and i = 1, 2, 3 give 107919, 115838
        // and 103757.
        if (i % 4000 == 7)
            large.persons.push_back(person(alike[i / 4000], "555"));
        else
            large.persons.push_back(person("Person " + std::to_string(100000 + (i * 7919) % kPersons), std::to_string(i)));
    }
    const std::string path = book("large", large);
    // Leaves the large book as the one book in the folder, so that opening the picker loads it.
    std::filesystem::remove(library.books() / "office.pab");
    auto lower = [](std::string text) {
        // The cast to unsigned char is needed because tolower is undefined for negative values.
        // Folding byte by byte is enough here, as the names are plain ASCII.
        for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // Takes the first `persons` entries from memory and not from the file. That works for a
    // damaged book too, since the entries before the damaged one are unchanged.
    auto expected = [&](int persons) {
        Recipients rows;
        for (int i = 0; i < persons; ++i) rows.push_back({large.persons[i].name, large.persons[i].fax});
        // Names, then numbers, descending without regard to case; rows alike in both keep the book's order.
        std::stable_sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
            // Greater-than on the folded pairs gives descending order. The five shared names all
            // have the number 555 and compare equal, so their order rests on the sort being
            // stable; a plain sort could return them in any order.
            return std::pair(lower(a.first), lower(a.second)) > std::pair(lower(b.first), lower(b.second));
        });
        return rows;
    };
    struct Case {
        const char *what, *sql;
        int shown;
        std::vector<std::string> lines;
    };
    // Ids count from 1, so a fault at id 17000 leaves 16999 rows. The last statement builds a name
    // of 40 characters: the hex of 40 zero bytes is 40 times "00", and each pair becomes an x.
    // That entry fails the read as a whole, so nothing is shown and the loader writes no line of
    // its own.
    const Case cases[] = {
        {"all sound", "", kPersons, {}},
        {"a number missing in the second half", "UPDATE persons SET fax = '' WHERE id = 17000", 16999,
         {"initPCAdressBookTab: Individual - Invalid Phone Number"}},
        {"a name too long for its field near the end", "UPDATE persons SET name = replace(hex(zeroblob(40)), '00', 'x') WHERE id = 19990",
         0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The book is not rebuilt between cases, so the third still has the missing number of the
        // second. It must log nothing about it all the same, because a failed read yields no
        // entries to complain about.
        damage(path, c.sql);
        transcript = std::make_unique<Transcript>(nullptr);
        checks["open"] = [&] {
            EXPECT_EQ(shown("pcAddressTableView"), expected(c.shown));
            // A sound load copies all 20000 rows. The load that stops at 17000 shows its rows but
            // leaves the copy empty, and the failed read has 0 rows in both places.
            EXPECT_EQ(picker()->originalPCAddressList.listValue().size(), c.lines.empty() ? size_t(c.shown) : 0);
        };
        // Searches of a list this long are split in parts; what they find stands in shown order.
        // A load that stopped early leaves nothing to search.
        for (const char *part : {"99", "shared", "person 1"}) {
            // `part` is captured by value because the loop variable is gone when the probe runs;
            // the other captures live until runSteps returns in this same turn of the outer loop.
            checks[part] = [&, part] {
                Recipients found;
                // Searches go over the unfiltered copy. After a load that stopped early that copy
                // is empty, so the search finds nothing although rows were on show before it.
                for (const auto &row : c.lines.empty() ? expected(c.shown) : Recipients{})
                    if (lower(row.first).find(part) != std::string::npos) found.push_back(row);
                EXPECT_EQ(shown("pcAddressTableView"), found) << part;
            };
        }
        // The three texts give results of very different size: "SHARED" keeps the five alike rows,
        // while "Person 1" keeps the other 19995, since their numbers run from 100000 to 119999.
        // The probe names are the folded texts, which is what the check looks for.
        runSteps("[" + open() + R"(, {"probe": "open"}, {"set": "pcAddressSearchField", "text": "99"}, {"probe": "99"},
                 {"set": "pcAddressSearchField", "text": "SHARED"}, {"probe": "shared"},
                 {"set": "pcAddressSearchField", "text": "Person 1"}, {"probe": "person 1"},
                 {"click": "saveAddressButton"}, {"click": "stopButton"}])");
        std::vector<std::string> loadLines;
        for (const auto &line : lines("log"))
            if (line.starts_with("initPCAdressBookTab")) loadLines.push_back(line);
        EXPECT_EQ(loadLines, c.lines);
    }
}

TEST_F(PCPicker, SearchKeepsTheRowsWhoseNameHoldsTheTextAnyCase) {
    // The text may stand anywhere in the name: Smith begins with it, Lismore has it in the middle.
    checks["sm"] = [&] { EXPECT_EQ(shown("pcAddressTableView"), (Recipients{{"Smith", "100"}, {"Lismore", "200"}})); };
    checks["none"] = [&] { EXPECT_TRUE(shown("pcAddressTableView").empty()); };
    // An empty text brings back every row, the group included, without a new load.
    checks["all"] = [&] { EXPECT_EQ(shown("pcAddressTableView"), kOfficeRows); };
    // Only the name is searched: "100" is Smith's number.
    runSteps("[" + open() + R"(, {"type": "pcAddressSearchField", "text": "SM"}, {"probe": "sm"},
             {"set": "pcAddressSearchField", "text": "100"}, {"probe": "none"},
             {"set": "pcAddressSearchField", "text": ""}, {"probe": "all"},
             {"click": "saveAddressButton"}, {"click": "stopButton"}])");
}

// Built on the plain fixture, which writes no office book, so the book made here is the one that
// is loaded.
TEST_F(Picker, SearchFoldsCaseFullyAsTheUserTypes) {
    // Full folding turns ß into ss, so STRASSE finds Straße and STRAS finds both Straße and Stras.
    // Accents still count: zoë finds ZOË but not Zoe. In descending order Straße, folded to
    // strasse, stands before the shorter Stras.
    book("office", {{person("Straße", "1"), person("ZOË", "2"), person("Zoe", "3"), person("Stras", "4")}, {}});
    checks["strasse"] = [&] { EXPECT_EQ(shown("pcAddressTableView"), (Recipients{{"Straße", "1"}})); };
    checks["zoe"] = [&] { EXPECT_EQ(shown("pcAddressTableView"), (Recipients{{"ZOË", "2"}})); };
    checks["stras"] = [&] { EXPECT_EQ(shown("pcAddressTableView"), (Recipients{{"Straße", "1"}, {"Stras", "4"}})); };
    // The field is emptied between the two typed texts, so that the second does not follow on from
    // the first. The first two are typed and the third is set as a whole, which covers both ways
    // of entering a search.
    runSteps(R"([{"click": "lookUpAddressBookButton"}, {"type": "pcAddressSearchField", "text": "STRASSE"},
             {"probe": "strasse"}, {"set": "pcAddressSearchField", "text": ""}, {"type": "pcAddressSearchField", "text": "zoë"},
             {"probe": "zoe"}, {"set": "pcAddressSearchField", "text": "STRAS"}, {"probe": "stras"},
             {"click": "saveAddressButton"}, {"click": "stopButton"}])");
}

// Each load, search keystroke, group add and Cancel is one change of its list: a table that
// follows the list rebuilds once, however many rows change.
TEST_F(PCPicker, EveryChangeOfAListIsAnnouncedOnce) {
    std::map<std::string, int> announced;
    std::vector<std::shared_ptr<Observation>> watching;
    auto watch = [&](const std::shared_ptr<ArrayController> &list, const std::string &name) {
        // The callback takes its own copy of `name`, because the parameter is gone by the time the
        // list changes. The observations are held in `watching` until the test ends.
        watching.push_back(list->observeKeyPath("arrangedObjects", [&announced, name](const KeyValueChange &) {
            ++announced[name];
        }));
    };
    watch(picker()->pcAddressList, "pc");
    watch(controller->addressArrayController, "destinations");
    // Makes a probe that compares one counter and then clears them all, so every probe counts from
    // the one before it. `name` and `expected` are copied since the probe outlives this call. A
    // list that announced nothing reads as 0.
    auto count = [&](const std::string &name, int expected) {
        return [&, name, expected] {
            EXPECT_EQ(announced[name], expected) << name;
            announced.clear();
        };
    };
    checks["loaded"] = count("pc", 1);
    checks["searched"] = count("pc", 1);
    checks["added"] = count("destinations", 1);
    checks["cancelled"] = count("destinations", 1);
    // The first "searched" probe covers two steps: setting the already empty field to empty and
    // typing "s" may announce one change between them. Selecting Team and Smith brings Smith in
    // twice, hence the question about duplicates; OK then adds three records, and Cancel takes
    // them out again, each as a single change.
    runSteps("[" + open() + R"(, {"probe": "loaded"}, {"set": "pcAddressSearchField", "text": ""},
             {"type": "pcAddressSearchField", "text": "s"}, {"probe": "searched"},
             {"set": "pcAddressSearchField", "text": ""}, {"probe": "searched"},
             {"rows": "pcAddressTableView", "indexes": [0, 1]}, {"click": "pcAddButton"}, {"answer": "Duplicated Address Found", "button": "OK"},
             {"probe": "added"}, {"click": "cancelAddressButton"}, {"probe": "cancelled"}, {"click": "stopButton"}])");
}

TEST_F(PCPicker, AGroupAddsItsMembersAndAPersonItself) {
    checks["added"] = [&] {
        // Team is replaced by its members and does not become a recipient itself; anna, row 5, is
        // added as she is.
        EXPECT_EQ(shown("destinationTableView"), (Recipients{{"Smith", "100"}, {"Jones", "300"}, {"anna", "400"}}));
    };
    // The same probe runs again after Save, which shows that closing the picker leaves the
    // destinations as they were.
    runSteps("[" + open() + R"(, {"rows": "pcAddressTableView", "indexes": [0, 5]}, {"click": "pcAddButton"},
             {"probe": "added"}, {"click": "saveAddressButton"}, {"probe": "added"}, {"click": "startButton"}])");
    EXPECT_EQ(recipients(), (Recipients{{"Smith", "100"}, {"Jones", "300"}, {"anna", "400"}}));
    EXPECT_TRUE(controller->isSending());
    EXPECT_TRUE(logLines().empty());
    // Destination records hold name and number only.
    for (const auto &entry : controller->addressArrayController->arrangedObjects()) {
        auto record = entry.objectAs<vdzp::AddressInformation>();
        ASSERT_TRUE(record);
        // The person rows of the picker carry a company and a note, Smith's even with text, so
        // adding has to make a new record and not hand over the row. Both are unset here, not
        // merely empty.
        EXPECT_FALSE(record->company());
        EXPECT_FALSE(record->note());
    }
}

TEST_F(PCPicker, MembersHiddenByASearchAreLeftOutWithOneLogLine) {
    // "m" shows Team, Smith and Lismore; Jones, the group's other member, is hidden.
    runSteps("[" + open() + R"(, {"set": "pcAddressSearchField", "text": "m"}, {"rows": "pcAddressTableView", "indexes": [0]},
             {"click": "pcAddButton"}, {"click": "saveAddressButton"}, {"click": "startButton"}])");
    // A missing member does not stop the add: Smith is taken, Jones is left out, and the job
    // starts with the one recipient.
    EXPECT_EQ(recipients(), (Recipients{{"Smith", "100"}}));
    EXPECT_EQ(logLines(), (std::vector<std::string>{kNotFound}));
}

// A copy of the rows that is no longer the arrangement a load left (here reversed) is still
// searched, and its result shown in sort order.
TEST_F(PCPicker, ASearchOverACopyInAnotherOrderIsShownSorted) {
    // Swaps the copy behind the picker's back. A search that trusted the order of the copy would
    // now show Jones, Lismore, Smith.
    checks["reverse"] = [&] {
        Value::List copy = picker()->originalPCAddressList.listValue();
        std::reverse(copy.begin(), copy.end());
        picker()->originalPCAddressList = Value(std::move(copy));
    };
    checks["s"] = [&] {
        EXPECT_EQ(shown("pcAddressTableView"), (Recipients{{"Smith", "100"}, {"Lismore", "200"}, {"Jones", "300"}}));
    };
    checks["all"] = [&] { EXPECT_EQ(shown("pcAddressTableView"), kOfficeRows); };
    runSteps("[" + open() + R"(, {"probe": "reverse"}, {"set": "pcAddressSearchField", "text": "s"}, {"probe": "s"},
             {"set": "pcAddressSearchField", "text": ""}, {"probe": "all"},
             {"click": "saveAddressButton"}, {"click": "stopButton"}])");
}

// Group resolution among the rows a list shows: each member id takes one row, the first shown
// with it (an id named twice takes the first two), in shown order; and it follows the list
// when its rows change.
TEST(GroupMembers, EachIdTakesTheFirstRowsShownWithItInShownOrder) {
    // Built without a layout or a dialog: resolving a group needs just the group's row and the
    // list, both of which the test hands in.
    auto picker = std::make_shared<vdzp::AddressBookController>();
    auto list = std::make_shared<ArrayController>();
    auto row = [](uint16_t id, const std::string &name) { return Value(vdzp::AddressBookRow::person(id, name, "1")); };
    // Three rows share id 2, so the cases can tell which of them is taken; the equal numbers make
    // no difference.
    Value ann = row(2, "Ann"), bea = row(2, "Bea"), cid = row(2, "Cid"), dan = row(7, "Dan"), eve = row(9, "Eve");
    // Shown as added: no sort keys.
    list->addObjects({dan, ann, bea, cid, eve, Value(vdzp::AddressBookRow::group("Team", {7}))});
    // The list shows Dan, Ann, Bea, Cid, Eve. Ids {9, 7} give Dan before Eve, because the shown
    // order counts and not the order of the ids. Ids {2, 9, 2} take Ann and Bea for the two 2s.
    // Four 2s find three rows, so the fourth is missing. A group without ids is empty but misses
    // nothing.
    struct Case {
        std::vector<uint16_t> ids;
        Value::List expected;
        bool missing;
    } cases[] = {
        {{9, 7}, {dan, eve}, false},
        {{2}, {ann}, false},
        {{2, 9, 2}, {ann, bea, eve}, false},
        {{2, 2, 2, 2}, {ann, bea, cid}, true},
        {{4}, {}, true},
        {{}, {}, false},
    };
    for (const auto &c : cases) {
        // A new capture for each case, so that the count below covers this one lookup; however
        // many ids are missing, one line is written.
        vdz::system::LogCapture log;
        EXPECT_EQ(picker->getAddressListFrom_ofAddressBook(Value(vdzp::AddressBookRow::group("G", c.ids)), list),
                  c.expected);
        EXPECT_EQ(log.lines().size(), c.missing ? 1u : 0u);
    }
    // The list now shows Eve, Dan, Bea, Cid, Eve. Id 2 must give Bea, since Ann is gone, and id 9
    // the Eve at the front; an answer remembered from the lookups above would name Ann or put Eve
    // last.
    list->removeObject(ann);
    list->insertObject_atArrangedObjectIndex(eve, 0);
    EXPECT_EQ(picker->getAddressListFrom_ofAddressBook(Value(vdzp::AddressBookRow::group("G", {2, 9})), list),
              (Value::List{eve, bea}));
}

TEST_F(PCPicker, TheLimitOfThirtyRefusesAWholeAdd) {
    struct Case {
        const char *what;
        int existing;           // recipients before
        bool existingAreTeam;   // the first two are Smith and Jones
        const char *indexes;    // rows selected
        size_t after;
        bool refused;
    };
    // The count is taken before duplicates are considered: 29 and a group of two make 31, so the
    // add is refused though both members are already there, and no question about duplicates comes
    // up. 28 and 2 make exactly 30, which is allowed. A refused add takes nothing, so 29 stays 29
    // and is not filled up to 30.
    const Case cases[] = {
        {"29 and a group of two duplicates", 29, true, "[0]", 29, true},
        {"28 and two persons", 28, false, "[2, 4]", 30, false},
        {"30 and one person", 30, false, "[4]", 30, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        transcript.reset();
        transcript = std::make_unique<Transcript>(nullptr);
        // The recipients belong to the dialog's controller and outlast a run, so each case has to
        // empty the list before it fills it.
        controller->addressArrayController->removeAllObjects();
        Recipients records;
        if (c.existingAreTeam) records = {{"Smith", "100"}, {"Jones", "300"}};
        // The fillers are named after their position, such as R2 with the number 2. None of them
        // matches a person of the office book, whose numbers begin at 100, so they raise no
        // question about duplicates.
        while (records.size() < static_cast<size_t>(c.existing))
            records.emplace_back("R" + std::to_string(records.size()), std::to_string(records.size()));
        addRecords(records);
        std::string steps = "[" + open() + R"(, {"rows": "pcAddressTableView", "indexes": )" + c.indexes +
                            R"(}, {"click": "pcAddButton"}, )";
        // The step that answers the alert goes in only for a refused add; the comparison of the
        // alert lines below checks that the others raise none.
        if (c.refused) steps += R"({"answer": "No More Destination", "button": "OK"}, )";
        runSteps(steps + R"({"click": "saveAddressButton"}, {"click": "startButton"}])");
        EXPECT_EQ(controller->addressArrayController->count(), c.after);
        EXPECT_EQ(lines("alert"),
                  c.refused ? std::vector<std::string>{alert("No More Destination")} : std::vector<std::string>{});
    }
}

TEST_F(PCPicker, OneQuestionPerAddDecidesEveryDuplicateOfThatAdd) {
    struct Case {
        const char *button;
        Recipients after;
    };
    // The add brings Smith, Jones, Smith, Jones to a list that holds Smith. Three of the four are
    // duplicates: both Smiths and the second Jones. OK takes all four, which makes three Smiths
    // and two Joneses. Cancel drops the three but not the whole add, so the first Jones still
    // comes in.
    const Case cases[] = {
        {"OK", {{"Smith", "100"}, {"Smith", "100"}, {"Smith", "100"}, {"Jones", "300"}, {"Jones", "300"}}},
        {"Cancel", {{"Smith", "100"}, {"Jones", "300"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        transcript.reset();
        transcript = std::make_unique<Transcript>(nullptr);
        controller->addressArrayController->removeAllObjects();
        addRecords({{"Smith", "100"}});
        // Team (Smith, Jones) and Smith and Jones themselves: Smith is a duplicate at once, Jones
        // the second time.
        runSteps("[" + open() + R"(, {"rows": "pcAddressTableView", "indexes": [0, 1, 3]}, {"click": "pcAddButton"},
                 {"answer": "Duplicated Address Found", "button": ")" + c.button +
                 R"("}, {"click": "saveAddressButton"}, {"click": "startButton"}])");
        EXPECT_EQ(recipients(), c.after);
        // Exactly one line, although three rows are duplicates. The final true stands for the
        // Cancel button, which the limit alert does not have.
        EXPECT_EQ(lines("alert"), (std::vector<std::string>{alert("Duplicated Address Found",
                                                                  "Add the same address to destinations?", true)}));
    }
}

TEST_F(PCPicker, CancelRestoresTheRecipientsOfTheOpeningAndSaveKeepsTheChanges) {
    addRecords({{"Zed", "1"}, {"Yves", "2"}, {"Xia", "3"}});
    // The entries themselves are kept, not their texts, so the comparison after Cancel covers both
    // the records and their order.
    auto atOpening = controller->addressArrayController->arrangedObjects();
    checks["changed"] = [&] {
        EXPECT_EQ(shown("destinationTableView"), (Recipients{{"Xia", "3"}, {"Smith", "100"}}));
        // Removing takes the selection away with the rows, so the button has to be off again until
        // another destination is selected.
        EXPECT_FALSE(enabled("removeAddressButton"));
    };
    checks["selected"] = [&] { EXPECT_TRUE(enabled("removeAddressButton")); };
    // Removes Zed and Yves, rows 0 and 1, and adds Smith from the PC list; Xia remains. Both runs
    // use the same steps, so they differ in the closing button alone.
    const std::string edit = R"({"rows": "destinationTableView", "indexes": [0, 1]}, {"probe": "selected"},
        {"click": "removeAddressButton"}, {"rows": "pcAddressTableView", "indexes": [1]}, {"click": "pcAddButton"},
        {"probe": "changed"})";
    runSteps("[" + open() + ", " + edit + R"(, {"click": "cancelAddressButton"}, {"click": "startButton"}])");
    // The same records, in the order of the opening.
    EXPECT_EQ(controller->addressArrayController->arrangedObjects(), atOpening);
    // The indexes 0 and 1 mean Zed and Yves again because Cancel has restored the list; otherwise
    // the probe "changed" would already fail in this run.
    runSteps("[" + open() + ", " + edit + R"(, {"click": "saveAddressButton"}, {"click": "startButton"}])");
    EXPECT_EQ(recipients(), (Recipients{{"Xia", "3"}, {"Smith", "100"}}));
}

TEST_F(PCPicker, ADoubleClickAddsItsRowAndOnTheHeaderNothing) {
    // Row -1 stands for the header. Row 4 is Bob, who is added although the Add button is not
    // clicked.
    runSteps("[" + open() + R"(, {"doubleClick": "pcAddressTableView", "row": -1}, {"doubleClick": "pcAddressTableView", "row": 4},
             {"click": "saveAddressButton"}, {"click": "startButton"}])");
    EXPECT_EQ(recipients(), (Recipients{{"Bob", "500"}}));
}

TEST_F(PCPicker, ThePropertyPanelsShowAPersonAndTheMembersOfAGroup) {
    // Add works on any number of selected rows, but the panels show a single entry, so Properties
    // has to be off as soon as two rows are selected.
    checks["two"] = [&] {
        EXPECT_TRUE(enabled("pcAddButton"));
        EXPECT_FALSE(enabled("pcPropertyButton"));
    };
    checks["none"] = [&] {
        EXPECT_FALSE(enabled("pcAddButton"));
        EXPECT_FALSE(enabled("pcPropertyButton"));
    };
    checks["group"] = [&] {
        EXPECT_TRUE(picker()->groupPropertyPanel->isVisible());
        // The name is checked in the dictionary behind the panel and again in the text field, so
        // that a broken link between the two is noticed.
        EXPECT_EQ(picker()->groupPropertyDictionary->objectForKey("name").stringValue(), "Team");
        // Members in the list's shown order.
        EXPECT_EQ(shown("groupMemberTableView"), (Recipients{{"Smith", "100"}, {"Jones", "300"}}));
        EXPECT_EQ(std::dynamic_pointer_cast<TextField>(pickerView("groupNameText"))->stringValue(), "Team");
        EXPECT_EQ(std::dynamic_pointer_cast<TextField>(pickerView("groupMembersLabel"))->stringValue(), "Members:");
    };
    checks["person"] = [&] {
        auto text = [&](const char *id) { return std::dynamic_pointer_cast<TextField>(pickerView(id))->stringValue(); };
        EXPECT_EQ(text("userNameText"), "Smith");
        EXPECT_EQ(text("userPhoneNumberText"), "100");
        EXPECT_EQ(text("userCompanyText"), "ACME");
        EXPECT_EQ(text("userNoteText"), "first floor");
    };
    // Run after each panel's Close button: the panel goes but the picker stays open, ready for the
    // next step.
    checks["closed"] = [&] {
        EXPECT_FALSE(picker()->groupPropertyPanel->isVisible());
        EXPECT_FALSE(picker()->userPropertyPanel->isVisible());
        EXPECT_TRUE(picker()->addressBookSettingPanel->isVisible());
    };
    // The probes run while a panel is open, so each panel is closed by its own button before the
    // script selects another row in the picker.
    runSteps("[" + open() + R"(, {"probe": "none"}, {"rows": "pcAddressTableView", "indexes": [0, 1]}, {"probe": "two"},
             {"rows": "pcAddressTableView", "indexes": [0]}, {"click": "pcPropertyButton"}, {"probe": "group"},
             {"click": "closeGroupPropertyButton"}, {"probe": "closed"},
             {"rows": "pcAddressTableView", "indexes": [1]}, {"click": "pcPropertyButton"}, {"probe": "person"},
             {"click": "closeUserPropertyButton"}, {"probe": "closed"},
             {"click": "saveAddressButton"}, {"click": "stopButton"}])");
    // The panels only show: nothing was added.
    EXPECT_TRUE(lines("alert").empty());
}

TEST_F(PCPicker, EachTabChangeReadsThatAddressBookAgain) {
    // No device is set up, so every device load says so, and how to set one up.
    const std::string deviceAlert = vdz::pickertest::noDeviceAlert();
    checks["pc"] = [&] { EXPECT_EQ(shown("pcAddressTableView"), kOfficeRows); };
    // The failed device load puts up its alert at once, so it has to be answered before the script
    // can go back to the PC tab. The second "pc" probe then finds the full rows again.
    runSteps("[" + open() + R"(, {"probe": "pc"}, {"tab": "addressSourceTabView", "index": 1},
             {"answer": "Device Access Failure", "button": "OK"}, {"tab": "addressSourceTabView", "index": 0},
             {"probe": "pc"}, {"click": "saveAddressButton"}, {"click": "stopButton"}])");
    // One alert for one visit to the device tab: going back to the PC tab must not try the device
    // again.
    EXPECT_EQ(lines("alert"), (std::vector<std::string>{deviceAlert}));
    // Opening again on the PC tab from the device tab reads only the PC book; opening on the
    // device tab while it is selected reads it once.
    transcript.reset();
    transcript = std::make_unique<Transcript>(nullptr);
    runSteps(R"([{"click": "lookUpDeviceDataButton"}, {"answer": "Device Access Failure", "button": "OK"},
                 {"click": "saveAddressButton"}, {"click": "lookUpDeviceDataButton"},
                 {"answer": "Device Access Failure", "button": "OK"}, {"click": "saveAddressButton"},
                 {"click": "stopButton"}])");
    // Two openings give two alerts. The first switches over from the PC tab, the second finds the
    // device tab already selected; if either loaded both on opening and on the tab change, a third
    // alert would appear.
    EXPECT_EQ(lines("alert"), (std::vector<std::string>{deviceAlert, deviceAlert}));
}

TEST_F(PCPicker, WithoutAnAddressBookFileThePCTabSaysSo) {
    // The set-up has already written the book, so it is removed here before the picker opens and
    // looks for files.
    std::filesystem::remove(library.books() / "office.pab");
    runSteps(R"([{"click": "lookUpAddressBookButton"}, {"answer": "Address Book file is none", "button": "OK"},
                 {"click": "saveAddressButton"}, {"click": "stopButton"}])");
    EXPECT_EQ(lines("alert"), (std::vector<std::string>{alert("Address Book file is none")}));
    EXPECT_TRUE(shown("pcAddressTableView").empty());
}

TEST_F(PCPicker, AFileThatCannotBeReadShowsNothingAndEmptiesTheCopy) {
    // Done by a probe inside the run, when the dialog is already up, so the file is still there to
    // be chosen but no longer holds a book. The stream is a temporary and closes at the end of the
    // statement, so the bytes are written before the next step opens the picker.
    checks["break"] = [&] { std::ofstream(library.books() / "office.pab", std::ios::trunc) << "garbage"; };
    checks["empty"] = [&] {
        EXPECT_TRUE(shown("pcAddressTableView").empty());
        EXPECT_TRUE(picker()->originalPCAddressList.listValue().empty());
    };
    runSteps(R"([{"probe": "break"}, {"click": "lookUpAddressBookButton"}, {"probe": "empty"},
                 {"click": "saveAddressButton"}, {"click": "stopButton"}])");
    // A file that cannot be read raises no alert, unlike a folder without a book; the empty table
    // is all the user sees.
    EXPECT_TRUE(lines("alert").empty());
}

TEST_F(PCPicker, TheHelpButtonOpensTheFaxTransmissionPageByFolderFromSystem106On) {
    struct Case {
        const char *version;
        const char *page;
    };
    const Case cases[] = {
        {"10.6.0", "BrenloVuruzoDozHelp/set_check_fax_transmission.htm"},
        {"10.5.8", "set_check_fax_transmission.htm"},
    };
    // Registered once for both cases and before the first click, as the help lines name the page
    // within this book.
    RegisterHelpBook(bundle);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        // Sets the system version for this turn of the loop and puts the old value back at its
        // end, so the cases do not affect each other or later tests.
        vdz::test::ScopedEnv version("VDZ_SYSTEM_VERSION", std::string(c.version));
        transcript = std::make_unique<Transcript>(nullptr);
        // Help must not close the picker; the script still needs its Save button afterwards.
        checks["open"] = [&] { EXPECT_TRUE(picker()->addressBookSettingPanel->isVisible()); };
        runSteps("[" + open() + R"(, {"click": "pickerHelpButton"}, {"probe": "open"}, {"click": "saveAddressButton"},
                 {"click": "stopButton"}])");
        EXPECT_EQ(lines("help"), (std::vector<std::string>{std::string("Vuruzo Doz Help: ") + c.page}));
    }
}

}  // namespace
}  // namespace vdz::pickertest

namespace vdz::pickertest {
namespace {

TEST_F(PCPicker, ThePickerAndItsPanelsSpeakTheUsersLanguage) {
    // The language is loaded before the run, so the picker opens in German. Identifiers and the
    // book's rows do not change with it, which is why the script can use the same names and row 0
    // is still Team.
    load("de");
    checks["picker"] = [&] {
        EXPECT_EQ(picker()->addressBookSettingPanel->title(), "Adressbuch");
        auto view = std::dynamic_pointer_cast<vdzp::AddressBookView>(picker()->addressBookSettingPanel->contentView());
        EXPECT_EQ(view->addressSourceTabView->tabViewItemAtIndex(0)->label(), "PC-Adressbuch");
        EXPECT_EQ(std::dynamic_pointer_cast<Button>(pickerView("saveAddressButton"))->title(), "Sichern");
        EXPECT_EQ(std::dynamic_pointer_cast<Button>(pickerView("pcPropertyButton"))->title(), "Eigenschaften");
        // The device tab's search field is checked as well, though that tab is not selected in
        // this run: views are looked up by identifier and need not be on show.
        for (const char *id : {"pcAddressSearchField", "deviceAddressSearchField"})
            EXPECT_EQ(std::dynamic_pointer_cast<TextField>(pickerView(id))->placeholderString(), "Suchen") << id;
    };
    // The label belongs to the group panel, so it is read while that panel is open, separately
    // from the picker's own texts.
    checks["group"] = [&] {
        EXPECT_EQ(std::dynamic_pointer_cast<TextField>(pickerView("groupMembersLabel"))->stringValue(), "Mitglieder:");
    };
    runSteps(R"([{"click": "lookUpAddressBookButton"}, {"probe": "picker"}, {"rows": "pcAddressTableView", "indexes": [0]},
                 {"click": "pcPropertyButton"}, {"probe": "group"}, {"click": "closeGroupPropertyButton"},
                 {"click": "saveAddressButton"}, {"click": "stopButton"}])");
}

}  // namespace
}  // namespace vdz::pickertest
