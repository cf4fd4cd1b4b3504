// What the dialog writes into the job's print settings after Start, also when a write fails,
// the main job's script run behind a print dialog, and the help button.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "VuruzoDozPDE/Sources/FaxJobEntries.h"
#include "common/UtilityFunctions.h"
#include "platform/ui/Application.h"
#include "platform/ui/Panel.h"
#include "platform/ui/View.h"
#include "tests/faxdialog/FaxDialogFixture.h"

namespace vdz::faxdialogtest {
namespace {

using namespace vdz::ui;
using vdz::host::HostPrintSettings;

const std::string P = vdzp::kPrintSettingsKeyPrefix;

using Entries = std::vector<std::pair<std::string, std::string>>;

// The entries written since the log was last cleared, in their order, without the prefix.
Entries written(const HostPrintSettings &s) {
    Entries out;
    for (const auto &key : s.writeLog()) out.emplace_back(key.substr(P.size()), s.values().at(key));
    return out;
}

std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every entry of a run with the password 1234 and delayed sending at 21:05, in the order of
// writing, the recipients in the list's order.
void expectDelayedEntriesWithPassword1234(const HostPrintSettings &settings, const Recipients &recipients) {
    Entries entries = written(settings);
    ASSERT_EQ(entries.size(), 4 + 2 * recipients.size());
    EXPECT_EQ(entries[0].first, "DFaxPassword");
    // The password leaves obscured, in the printer's encoding (the sample says UTF-8).
    EXPECT_NE(entries[0].second, "1234");
    EXPECT_EQ(CreateDecryptedString(entries[0].second, kCFStringEncodingUTF8), "1234");
    Entries expected{{"DFaxPassword", entries[0].second},
                     {"DFaxDelayedPrint", "1"},
                     {"DFaxDelayedTime", "21:05"},
                     {"DFaxDestinationNumber", std::to_string(recipients.size())}};
    for (size_t i = 0; i < recipients.size(); ++i) {
        expected.emplace_back("DFaxDestinationName" + std::to_string(i + 1), recipients[i].first);
        expected.emplace_back("DFaxDestinationPhoneNumber" + std::to_string(i + 1), recipients[i].second);
    }
    EXPECT_EQ(entries, expected);
}

// Two recipients, a password and delayed sending at 21:05, as a user types them.
const char *const kTwoRecipientsRun = R"([
  {"set": "addressNameTextField", "text": "Ann"}, {"set": "addressPhoneNumberTextField", "text": "0123"},
  {"click": "addAddressButton"},
  {"set": "addressPhoneNumberTextField", "text": "456"}, {"click": "addAddressButton"},
  {"type": "passwordTextField", "text": "1234"},
  {"check": "delayedSendCheckbox", "on": true}, {"time": "delayedTimePicker", "value": "21:05"},
  {"click": "startButton"}])";

TEST_F(FaxDialog, StartWritesEveryFaxJobEntryInTheListsOrder) {
    run(kTwoRecipientsRun);
    ASSERT_TRUE(controller->isSending());
    HostPrintSettings settings;
    controller->setPrintSettings(&settings);
    expectDelayedEntriesWithPassword1234(settings, {{"Ann", "0123"}, {"", "456"}});
}

TEST_F(FaxDialog, WithoutAPasswordTypedNoPasswordEntryIsWrittenAndTheTimeIsStillThere) {
    run(R"([{"set": "addressPhoneNumberTextField", "text": "9"}, {"click": "addAddressButton"},
            {"click": "startButton"}])");
    HostPrintSettings settings;
    settings.setValue(P + "DFaxPassword", "from an earlier job", false);
    settings.clearWriteLog();
    controller->setPrintSettings(&settings);
    Entries entries = written(settings);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"DFaxDelayedPrint", "0"}));
    EXPECT_EQ(entries[1].first, "DFaxDelayedTime");
    EXPECT_EQ(entries[1].second, vdzp::FormatDelayedTime(controller->delayedTime()));
    EXPECT_EQ(settings.values().at(P + "DFaxPassword"), "from an earlier job");
}

TEST_F(FaxDialog, AFailingWriteStopsWhereTheWriterSaysAndTheRestIsWrittenOrNot) {
    struct Case {
        const char *failing;
        std::vector<std::string> writtenKeys;
    };
    const std::vector<std::string> all = {"DFaxPassword",         "DFaxDelayedPrint",           "DFaxDelayedTime",
                                          "DFaxDestinationNumber", "DFaxDestinationName1",       "DFaxDestinationPhoneNumber1",
                                          "DFaxDestinationName2",  "DFaxDestinationPhoneNumber2"};
    const Case cases[] = {
        {"DFaxPassword", {}},
        {"DFaxDelayedPrint", {"DFaxPassword"}},
        {"DFaxDelayedTime", {"DFaxPassword", "DFaxDelayedPrint"}},
        // Failed recipient writes are passed over.
        {"DFaxDestinationNumber", {"DFaxPassword", "DFaxDelayedPrint", "DFaxDelayedTime", "DFaxDestinationName1",
                                   "DFaxDestinationPhoneNumber1", "DFaxDestinationName2", "DFaxDestinationPhoneNumber2"}},
        {"DFaxDestinationName1", {"DFaxPassword", "DFaxDelayedPrint", "DFaxDelayedTime", "DFaxDestinationNumber",
                                  "DFaxDestinationPhoneNumber1", "DFaxDestinationName2", "DFaxDestinationPhoneNumber2"}},
    };
    run(kTwoRecipientsRun);
    ASSERT_TRUE(controller->isSending());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("failing ") + c.failing);
        HostPrintSettings settings;
        settings.failWritesOf(P + c.failing);
        controller->setPrintSettings(&settings);
        std::vector<std::string> keys;
        for (const auto &[key, value] : written(settings)) keys.push_back(key);
        EXPECT_EQ(keys, c.writtenKeys);
        for (const auto &key : all) {
            bool expected = std::find(c.writtenKeys.begin(), c.writtenKeys.end(), key) != c.writtenKeys.end();
            EXPECT_EQ(settings.values().count(P + key), expected ? 1u : 0u) << key;
        }
    }
    // The dialog's values are as they were: a later writing gives every entry.
    HostPrintSettings settings;
    controller->setPrintSettings(&settings);
    EXPECT_EQ(settings.writeLog().size(), all.size());
}

// The main job's script behind a print dialog of the test's own: Print, then the panel's print
// check runs the fax dialog and, after Start, writes the entries.
TEST_F(FaxDialog, TheMainJobScriptEndsWithTwoRecipientsAPasswordAndDelayedSending) {
    std::string script = readFile(vdz::test::sourceDir() / "tests" / "faxdialog" / "scripts" / "main-job.json");
    ASSERT_FALSE(script.empty());
    auto driver = ScriptedDriver::fromText(script);
    auto printDialog = std::make_shared<Panel>();
    printDialog->setTitle("Print");
    printDialog->setContentView(std::make_shared<View>());
    bool printPressed = false;
    driver->addHostVerb("print", [&](const nlohmann::json &) {
        printPressed = true;
        printDialog->orderOut();
        Application::shared().stopModal();
    });
    driver->addHostVerb("cancel", [&](const nlohmann::json &) {
        printDialog->orderOut();
        Application::shared().stopModal();
    });
    driver->setPrintDialogWindow(printDialog);
    driver->validate();
    Application::shared().setEventSource(driver);
    Application::shared().runModalForWindow(printDialog);
    ASSERT_TRUE(printPressed);
    HostPrintSettings settings;
    controller->createDialog();
    Application::shared().setEventSource(nullptr);
    EXPECT_TRUE(driver->finished());
    ASSERT_TRUE(controller->isSending());
    controller->setPrintSettings(&settings);

    expectDelayedEntriesWithPassword1234(settings, {{"Bob Jones", "0456-2"}, {"Ann Smith", "0123-456"}});
    // What the user saw: the dialog once, and no alert.
    EXPECT_EQ(lines("window opened"), (std::vector<std::string>{"\"Print\"", "\"Fax Setting\""}));
    EXPECT_TRUE(lines("alert").empty());
}

TEST_F(FaxDialog, HelpOpensTheDialogsPageByFolderFromSystem106On) {
    struct Case {
        const char *version;
        const char *page;
    };
    const Case cases[] = {
        {"10.6.8", "BrenloVuruzoDozHelp/set_check_fax_transmission.htm"},
        {"10.7.0", "BrenloVuruzoDozHelp/set_check_fax_transmission.htm"},
        {"10.5.8", "set_check_fax_transmission.htm"},
        // A version that cannot be learned counts as an early one.
        {"none", "set_check_fax_transmission.htm"},
    };
    RegisterHelpBook(bundle);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        vdz::test::ScopedEnv version("VDZ_SYSTEM_VERSION", std::string(c.version));
        transcript = std::make_unique<Transcript>(nullptr);
        run(R"([{"click": "helpButton"}, {"snapshot": "after help"}, {"click": "stopButton"}])");
        EXPECT_EQ(lines("help"), (std::vector<std::string>{std::string("Vuruzo Doz Help: ") + c.page}));
        EXPECT_TRUE(snapshots.at("after help").panelVisible);
    }
}

}  // namespace
}  // namespace vdz::faxdialogtest
