// The fax dialog inside a sandbox: the library's folder is out of reach, so the PC look-up
// lets the user choose address book files first. Each test asks a real system of its own,
// whose first answer is that it runs sandboxed.
#include <filesystem>

#include "platform/system/HostSystem.h"

#include "tests/picker/PickerFixture.h"

namespace vdz::pickertest {
namespace {

using namespace vdz::ui;
namespace fs = std::filesystem;

// Iterating an absolute path gives the root as a part of its own, so "/tmp/x" has three
// components: "/", "tmp" and "x". A trailing slash gives an empty last part, which is left out so
// that it does not change the count.
std::vector<std::string> components(const fs::path &path) {
    std::vector<std::string> out;
    for (const auto &part : path)
        if (!part.empty()) out.push_back(part.string());
    return out;
}

// The members set the scene in the order they are declared, all before SetUp runs: the container
// folder, then HOME pointing into it, then the system, then its replacement. Keep that order when
// adding a member; destruction runs it backwards, so the replacement goes before the system it
// refers to.
class Sandboxed : public Picker {
protected:
    // A home inside an application container.
    fs::path container = library.scratch() / "home" / "Library" / "Containers" / "vuruzodoz" / "Data";
    // Holds the result only so that the folder is created as a member initializer, before HOME
    // names it.
    bool made = fs::create_directories(container);
    vdz::test::ScopedEnv home{"HOME", container.string()};
    vdz::system::HostSystem system;
    vdz::system::SystemInterface::Replacement useSystem{system};
    // The library's folder, deep enough for the chooser: the test's folder and a/b/c/d/e/f.
    fs::path folder = library.scratch() / "a" / "b" / "c" / "d" / "e" / "f";
    vdz::test::ScopedEnv folderEnv{"PELMORA_ADDRESS_BOOK_DIR", folder.string()};

    void SetUp() override {
        Picker::SetUp();
        first = book("first", {{person("Ann", "1"), person("Bob", "2")}, {}});
        second = book("second", {{person("Cid", "3")}, {}});
        // A book in the library's folder is not offered inside the sandbox.
        fs::create_directories(folder);
        // Were this book offered, the file list in the first test would hold more than the two
        // chosen files.
        library.makeBook((folder / "inside.pab").string());
    }
    std::string first, second;

    // The whole transcript line is compared, so the start folder must match to the letter.
    std::string chooserLine(const fs::path &start) const {
        return "files chooser files, several, start \"" + start.string() + "\"";
    }
    std::vector<std::string> chooserLines() const {
        std::vector<std::string> out;
        for (const auto &line : transcript->lines())
            if (line.rfind("files chooser", 0) == 0) out.push_back(line);
        return out;
    }
};

TEST_F(Sandboxed, TheFirstPCLookUpChoosesFilesThenThePickerOpensOnThem) {
    auto parts = components(folder);
    // Four leading and three trailing parts make seven; only from eight on is something left out
    // between them.
    ASSERT_GT(parts.size(), 7u);
    fs::path start;
    // With a scratch folder of /tmp/x the parts are "/", tmp, x, a, b, c, d, e, f: the first four
    // and the last three give /tmp/x/a/d/e/f, without b and c.
    for (size_t i = 0; i < 4; ++i) start /= parts[i];
    for (size_t i = parts.size() - 3; i < parts.size(); ++i) start /= parts[i];
    checks["open"] = [&] {
        EXPECT_EQ(controller->addressFileList->count(), 0u);
        EXPECT_TRUE(controller->isAddressFileAvailable);
    };
    // Runs at both openings of the picker. Only the first book's people are listed, Bob ahead of
    // Ann although the book was given Ann first; Cid of the second book is absent.
    checks["picker"] = [&] { EXPECT_EQ(shown("pcAddressTableView"), (Recipients{{"Bob", "2"}, {"Ann", "1"}})); };
    checks["files"] = [&] {
        ASSERT_EQ(controller->addressFileList->count(), 2u);
        auto entries = controller->addressFileList->arrangedObjects();
        EXPECT_EQ(entries[0].objectValue()->valueForKey("name").stringValue(), "first.pab");
        EXPECT_EQ(entries[0].objectValue()->valueForKey("path").stringValue(), first);
        EXPECT_EQ(entries[1].objectValue()->valueForKey("path").stringValue(), second);
        EXPECT_EQ(controller->addressFileList->selectionIndexes(), (std::vector<size_t>{0}));
    };
    // The second look-up has no chooseFiles step: the files chosen the first time are still in the
    // list. The paths go into the JSON unescaped, so they must hold no quote or backslash.
    runSteps(R"([{"probe": "open"}, {"click": "lookUpAddressBookButton"}, {"chooseFiles": [")" + first + R"(", ")" +
             second + R"("]}, {"probe": "picker"}, {"click": "saveAddressButton"}, {"probe": "files"},
             {"click": "lookUpAddressBookButton"}, {"probe": "picker"}, {"click": "saveAddressButton"},
             {"click": "stopButton"}])");
    EXPECT_EQ(chooserLines(), (std::vector<std::string>{chooserLine(start)}));
    EXPECT_EQ(lines("window opened"),
              (std::vector<std::string>{"\"Fax Setting\"", "\"Address Book\"", "\"Address Book\""}));
}

TEST_F(Sandboxed, CancellingTheChooserOpensNothing) {
    runSteps(R"([{"click": "lookUpAddressBookButton"}, {"cancelFiles": true}, {"click": "stopButton"}])");
    EXPECT_EQ(controller->addressFileList->count(), 0u);
    EXPECT_EQ(chooserLines().size(), 1u);
    EXPECT_EQ(lines("window opened"), (std::vector<std::string>{"\"Fax Setting\""}));
}

TEST_F(Sandboxed, AFolderOfSixComponentsOrFewerOpensThePickerWithoutAChooser) {
    // A folder of exactly six components, made below the test's own folder.
    fs::path six = library.scratch();
    size_t have = components(six).size();
    if (have >= 6) GTEST_SKIP() << "the temporary folder is too deep: " << six;
    // A scratch folder of three components gets s3, s4 and s5 below it, which makes six.
    for (size_t i = have; i < 6; ++i) six /= "s" + std::to_string(i);
    ASSERT_EQ(components(six).size(), 6u);
    fs::create_directories(six);
    // Replaces the fixture's deep folder for the rest of this test.
    vdz::test::ScopedEnv sixEnv{"PELMORA_ADDRESS_BOOK_DIR", six.string()};
    // The folder holds no book, so the picker's alert has to be answered before its buttons can be
    // clicked.
    runSteps(R"([{"click": "lookUpAddressBookButton"}, {"answer": "Address Book file is none", "button": "OK"},
                 {"click": "saveAddressButton"}, {"click": "stopButton"}])");
    EXPECT_TRUE(chooserLines().empty());
    EXPECT_EQ(lines("window opened"), (std::vector<std::string>{"\"Fax Setting\"", "\"Address Book\""}));
}

// The fixture's deep folder is still set, the one that brings up the chooser for the PC look-up,
// so its absence here comes from the button clicked.
TEST_F(Sandboxed, TheDeviceLookUpNeverAsksForFiles) {
    runSteps(R"([{"click": "lookUpDeviceDataButton"}, {"answer": "Device Access Failure", "button": "OK"},
                 {"click": "saveAddressButton"}, {"click": "stopButton"}])");
    EXPECT_TRUE(chooserLines().empty());
}

}  // namespace
}  // namespace vdz::pickertest
