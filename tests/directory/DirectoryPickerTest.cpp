// The picker's Directory tab over the shared 100,000-person slapd, played by scripts as a
// user would: it is there only when a directory is set up, searches as the user types, says
// when it found more than it shows, and adds by the picker's rules.
#include <algorithm>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/text/CaseFolding.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TabViewItem.h"
#include "VuruzoDozPDE/Sources/AddressBookView.h"
#include "tests/directory/PrivateDirectory.h"
#include "tests/picker/PickerFixture.h"

namespace vdz::directorytest {
namespace {

namespace fs = std::filesystem;
using pickertest::alert;
using Recipients = faxdialogtest::Recipients;
namespace vdzp = com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz;

class DirectoryPicker : public pickertest::Picker {
protected:
    vdz::test::TempDir settingsDir;
    fs::path settingsFile = settingsDir.path() / "directory.json";
    vdz::test::ScopedEnv userSettings{"PELMORA_DIRECTORY_SETTINGS", settingsFile.string()};
    vdz::test::ScopedEnv systemSettings{"PELMORA_SYSTEM_DIRECTORY_SETTINGS", (settingsDir.path() / "none.json").string()};

    // Before the layout is loaded: the picker is made with or without its Directory tab.
    void setUpDirectory(const std::string &uri, int sizeLimit = 500) {
        SharedServer server = sharedServer();
        std::ofstream(settingsFile) << R"({"format": 1, "uri": ")" << uri << R"(", "base": ")" << kBase
                                    << R"(", "caFile": ")" << server.caFile << R"(", "sizeLimit": )" << sizeLimit << "}";
    }
    void SetUp() override {
        setUpDirectory(sharedServer().uri);
        Picker::SetUp();
        book("office", {{pickertest::person("Smith", "100")}, {}});
    }
    std::vector<std::string> tabLabels() const {
        auto view = std::dynamic_pointer_cast<vdzp::AddressBookView>(picker()->addressBookSettingPanel->contentView());
        std::vector<std::string> labels;
        for (int64_t i = 0; i < view->addressSourceTabView->numberOfTabViewItems(); ++i)
            labels.push_back(view->addressSourceTabView->tabViewItemAtIndex(i)->label());
        return labels;
    }
    std::string status() const { return picker()->directoryStatus.value_or("(null)"); }
    static std::string openDirectory() {
        return R"({"click": "lookUpAddressBookButton"}, {"tab": "addressSourceTabView", "index": 2})";
    }
    static Recipients sorted(Recipients r) {
        std::sort(r.begin(), r.end());
        return r;
    }
};

TEST_F(DirectoryPicker, SearchesAsTheUserTypesAndAddsByThePickersRules) {
    Recipients firstRows, typed;
    std::string firstStatus, typedStatus;
    checks["opened"] = [&] {
        EXPECT_THAT(tabLabels(), ::testing::ElementsAre("PC Address Book", "Device Address Book", "Directory"));
        firstRows = shown("directoryAddressTableView");
        firstStatus = status();
    };
    checks["typed"] = [&] {
        typed = shown("directoryAddressTableView");
        typedStatus = status();
    };
    runSteps("[" + openDirectory() + R"(, {"probe": "opened"},
             {"type": "directoryAddressSearchField", "text": "Zoë"}, {"probe": "typed"},
             {"rows": "directoryAddressTableView", "indexes": [0]}, {"click": "directoryAddButton"},
             {"set": "directoryAddressSearchField", "text": "Board"},
             {"rows": "directoryAddressTableView", "indexes": [0]}, {"click": "directoryAddButton"},
             {"answer": "Duplicated Address Found", "button": "Cancel"},
             {"set": "directoryAddressSearchField", "text": "Big Group"},
             {"rows": "directoryAddressTableView", "indexes": [0]}, {"click": "directoryAddButton"},
             {"answer": "No More Destination", "button": "OK"},
             {"click": "saveAddressButton"}, {"click": "startButton"}])");
    // Opened: the first 500 of everyone, named Z to A, and the line that says there are more.
    EXPECT_EQ(firstRows.size(), 500u);
    EXPECT_EQ(firstStatus, "more than 500 found; type more to narrow");
    EXPECT_TRUE(std::is_sorted(firstRows.begin(), firstRows.end(), [](const auto &a, const auto &b) {
        return vdz::text::compareCaseInsensitive(a.first, b.first) > 0;
    }));
    // Each keystroke searched; what shows is the last one's whole result.
    EXPECT_EQ(typed, (Recipients{{"Zoë Müller", "+49 89 5550103"}}));
    EXPECT_EQ(typedStatus, "");
    // Zoë, then the board's two members with a fax number (Zoë again, refused as a duplicate),
    // then a group of 38 refused as a whole.
    EXPECT_EQ(sorted(recipients()), sorted({{"Zoë Müller", "+49 89 5550103"}, {"Star * Power", "+1 555 0100"}}));
    EXPECT_EQ(lines("alert"), (std::vector<std::string>{alert("Duplicated Address Found",
                                                              "Add the same address to destinations?", true),
                                                        alert("No More Destination")}));
}

TEST_F(DirectoryPicker, AServerThatCannotBeReachedIsOneLineOnTheTab) {
    setUpDirectory("ldap://127.0.0.1:1");
    std::string line;
    size_t rows = 1;
    checks["opened"] = [&] {
        line = status();
        rows = shown("directoryAddressTableView").size();
    };
    runSteps("[" + openDirectory() + R"(, {"probe": "opened"}, {"click": "cancelAddressButton"}, {"click": "stopButton"}])");
    EXPECT_EQ(line, "The directory server cannot be reached.");
    EXPECT_EQ(rows, 0u);
    EXPECT_TRUE(lines("alert").empty());
}

TEST_F(DirectoryPicker, WithoutADirectoryThePickerHasItsTwoTabs) {
    fs::remove(settingsFile);
    std::vector<std::string> labels;
    checks["opened"] = [&] { labels = tabLabels(); };
    runSteps(R"([{"click": "lookUpAddressBookButton"}, {"probe": "opened"}, {"click": "cancelAddressButton"},
             {"click": "stopButton"}])");
    EXPECT_THAT(labels, ::testing::ElementsAre("PC Address Book", "Device Address Book"));
}

}  // namespace
}  // namespace vdz::directorytest
