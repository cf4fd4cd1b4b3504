// The picker inside the real print-dialog host: a user's script opens the PC address book from
// the fax dialog, adds a group and saves; the members become the fax job's recipients.
#include <algorithm>
#include <fstream>

#include "tests/picker/PickerFixture.h"

namespace vdz::pickertest {
namespace {

TEST(PickerInTheHost, AnAddedGroupBecomesTheRecipientsOfTheFaxJob) {
    Library library;
    library.makeBook("Office.pab", {{person("Anna Schmidt", "030 1234"), person("Bob Jones", "040 5678"),
                                     person("Cleo Park", "050 9")},
                                    {group("Team", {1, 2})}});
    auto script = library.scratch() / "script.json";
    // Shown order: Team, Cleo Park, Bob Jones, Anna Schmidt.
    std::ofstream(script) << R"({"steps": [
        {"print": true},
        {"click": "lookUpAddressBookButton"},
        {"rows": "pcAddressTableView", "indexes": [0]},
        {"click": "pcAddButton"},
        {"click": "saveAddressButton"},
        {"click": "startButton"}]})";
    auto env = library.env();
    env["DISPLAY"] = "";
    env["WAYLAND_DISPLAY"] = "";
    pelmora::test::Background host({(vdz::test::buildDir() / "bin" / "pdehost").string(), "--bundle",
                                    (vdz::test::buildDir() / "VuruzoDoz.plugin").string(), "--ppd",
                                    (vdz::test::sourceDir() / "samples" / "VuruzoDozFax.ppd").string(), "--script",
                                    script.string(), "--transcript", "-", "--settings-out", "-"},
                                   env, (library.scratch() / "host-errors").string());
    std::vector<std::string> out;
    while (auto line = host.readLine()) out.push_back(*line);
    EXPECT_EQ(host.wait(), 0);
    auto has = [&](const std::string &text) { return std::find(out.begin(), out.end(), text) != out.end(); };
    const std::string prefix = "  \"com.brenlo.dvk.print.printsettings.";
    EXPECT_TRUE(has("window opened \"Address Book\""));
    EXPECT_TRUE(has("print goes on"));
    EXPECT_TRUE(has(prefix + "DFaxDestinationNumber\": \"2\","));
    EXPECT_TRUE(has(prefix + "DFaxDestinationName1\": \"Bob Jones\","));
    EXPECT_TRUE(has(prefix + "DFaxDestinationPhoneNumber1\": \"040 5678\","));
    EXPECT_TRUE(has(prefix + "DFaxDestinationName2\": \"Anna Schmidt\","));
    EXPECT_TRUE(has(prefix + "DFaxDestinationPhoneNumber2\": \"030 1234\"")) << ::testing::PrintToString(out);
}

// A property panel has only its Close button, which both keys press: after Escape or Return the
// picker is the window on top again (its Save is there to click), in a window as headless.
TEST(PickerInTheHost, APropertyPanelClosesOnEscapeAndReturnInAWindowAsHeadless) {
    Library library;
    library.makeBook("Office.pab", {{person("Anna Schmidt", "030 1234"), person("Bob Jones", "040 5678")}, {group("Team", {1, 2})}});
    struct Case {
        int row;  // shown order: Team, Bob Jones, Anna Schmidt
        const char *key;
    } cases[] = {{0, "escape"}, {0, "return"}, {1, "escape"}, {1, "return"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " " + c.key);
        auto script = library.scratch() / "panel.json";
        std::ofstream(script) << R"({"steps": [{"print": true}, {"click": "lookUpAddressBookButton"}, {"rows": "pcAddressTableView", "indexes": [)"
                              << c.row << R"(]}, {"click": "pcPropertyButton"}, {"key": ")" << c.key
                              << R"("}, {"click": "saveAddressButton"}, {"click": "stopButton"}]})";
        std::vector<std::string> args = {(vdz::test::buildDir() / "bin" / "pdehost").string(), "--bundle",
                                         (vdz::test::buildDir() / "VuruzoDoz.plugin").string(), "--ppd",
                                         (vdz::test::sourceDir() / "samples" / "VuruzoDozFax.ppd").string(), "--script",
                                         script.string(), "--transcript", "-"};
        auto env = library.env();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        env["LANGUAGE"] = "en";
        auto headless = vdz::test::run(args, env);
        args.push_back("--gui");
        env["QT_QPA_PLATFORM"] = "offscreen";
        auto window = vdz::test::run(args, env);
        EXPECT_EQ(headless.status, 1) << headless.err;
        EXPECT_EQ(window.status, 1) << window.err;
        const std::string panelShown = "window opened \"Properties\"\n", panelGone = "window closed \"Properties\"\n";
        auto shownAt = headless.out.find(panelShown), goneAt = headless.out.find(panelGone);
        ASSERT_NE(shownAt, std::string::npos) << headless.out;
        EXPECT_NE(goneAt, std::string::npos) << headless.out;
        EXPECT_LT(shownAt, goneAt);
        // From the fax dialog on both runs are the plug-in's windows.
        auto fromFaxDialog = [](const std::string &out) {
            auto at = out.find("window opened \"Fax Setting\"");
            return at == std::string::npos ? std::string() : out.substr(at);
        };
        EXPECT_EQ(fromFaxDialog(window.out), fromFaxDialog(headless.out)) << window.err;
    }
}

}  // namespace
}  // namespace vdz::pickertest
