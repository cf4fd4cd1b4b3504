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

}  // namespace
}  // namespace vdz::pickertest
