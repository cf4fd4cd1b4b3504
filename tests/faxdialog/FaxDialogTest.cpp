// The fax setting dialog as a user works it: opening state, adding with its limit and its
// duplicate question, editing, deleting, starting and stopping, the field checkers.
#include <chrono>

#include "VuruzoDozPDE/Sources/FaxSettingView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ClassNames.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ScriptError.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextRenderer.h"
#include "tests/faxdialog/FaxDialogFixture.h"
#include "tests/support/FakeSystem.h"

namespace vdz::faxdialogtest {
namespace {

using namespace vdz::ui;

// Steps that type a recipient and press Add.
std::string typeAndAdd(const std::string &name, const std::string &number) {
    // Gives three steps joined by commas but without the enclosing brackets, so a caller can chain
    // several calls inside one "[...]". The name and number go into the JSON as they are, so
    // neither may hold a quote or a backslash.
    return R"({"set": "addressNameTextField", "text": ")" + name + R"("}, {"set": "addressPhoneNumberTextField", "text": ")" +
           number + R"("}, {"click": "addAddressButton"})";
}

// What the user does in the loaded dialog reaches its controller through the layout's
// outlets, actions and bindings; the owner keeps the controller.
TEST_F(FaxDialog, TheLoadedDialogsControlsReachItsController) {
    EXPECT_EQ(owner->detailedFaxSettingContoller, controller);
    // Both rows are selected before the first snapshot and stay selected until the Delete step, so
    // that one click empties the list.
    run("[" + typeAndAdd("Ann", "0123") + ", " + typeAndAdd("Bob", "0456") + R"(,
         {"rows": "recipientTable", "indexes": [0, 1]}, {"snapshot": "two"},
         {"type": "passwordTextField", "text": "1234"}, {"check": "delayedSendCheckbox", "on": true},
         {"time": "delayedTimePicker", "value": "21:05"}, {"snapshot": "typed"},
         {"click": "deleteAddressButton"}, {"snapshot": "deleted"}, {"click": "stopButton"}])");
    const Snapshot &two = snapshots.at("two");
    EXPECT_EQ(two.title, "Fax Setting");
    // Ann was added first, yet Bob heads the list, because names are shown in descending order.
    // Row indexes in the steps therefore count in shown order, not in the order of adding.
    EXPECT_EQ(two.rows, (Recipients{{"Bob", "0456"}, {"Ann", "0123"}}));
    EXPECT_EQ(two.selectedRows, (std::vector<size_t>{0, 1}));
    EXPECT_FALSE(two.enabled.at("editAddressButton"));  // one recipient at a time
    EXPECT_TRUE(two.enabled.at("deleteAddressButton"));
    // An accepted add clears the entry fields. A refused or cancelled one leaves them, as the
    // tests of the limit and of duplicates show.
    EXPECT_TRUE(two.nameField.empty());
    const Snapshot &typed = snapshots.at("typed");
    EXPECT_FALSE(typed.passwordFieldEmpty);
    EXPECT_TRUE(typed.delayedChecked);
    EXPECT_TRUE(typed.timeEnabled);
    EXPECT_TRUE(snapshots.at("deleted").rows.empty());
    EXPECT_FALSE(controller->isSending());
    // The password field is a secure one: what was typed is in no line of the transcript.
    for (const auto &line : transcript->lines()) EXPECT_EQ(line.find("1234"), std::string::npos) << line;
}

// The time a dialog opens with is the system's clock.
TEST_F(FaxDialog, TheDelayedTimeStartsAtTheSystemsClock) {
    vdz::test::FakeSystem system;
    system.home = home.path().string();
    system.clock = std::chrono::system_clock::time_point(std::chrono::seconds(1234567890));
    // The replacement is declared after the fake system, so it is destroyed first and the fake
    // outlives its use. It has to be in place before the run, since the time is taken when the
    // dialog opens.
    vdz::system::SystemInterface::Replacement use(system);
    run(R"([{"snapshot": "open"}, {"click": "stopButton"}])");
    // Exact equality is possible only because the clock is set by hand. The test that opens the
    // dialog on the real clock can only check a range.
    EXPECT_EQ(snapshots.at("open").time, system.clock);
}

// Each dependent key names the property it follows: both delayed-time keys follow delayedPrint,
// for example. A key without a dependency, such as password, must give an empty list.
TEST_F(FaxDialog, DependentPropertiesAreDeclaredOnTopOfTheBaseClass) {
    using Paths = std::vector<std::string>;
    EXPECT_EQ(controller->keyPathsForValuesAffectingValueForKey("delayedTime"), Paths{"delayedPrint"});
    EXPECT_EQ(controller->keyPathsForValuesAffectingValueForKey("canAddAddress"), Paths{"addressPhoneNumber"});
    EXPECT_EQ(controller->keyPathsForValuesAffectingValueForKey("canAddToAddressFile"), Paths{"isAddressFileAvailable"});
    EXPECT_EQ(controller->keyPathsForValuesAffectingValueForKey("isDelayedTime"), Paths{"delayedPrint"});
    EXPECT_TRUE(controller->keyPathsForValuesAffectingValueForKey("password").empty());

    // A change of the availability of address book files reaches the button at once.
    addRecords({{"Ann", "1"}});
    // One recipient is added and selected beforehand, so the flag is the only thing that changes
    // between the three checks of the button.
    controller->addressArrayController->setSelectionIndexes({0});
    auto button = control<Button>("addToAddressBookButton");
    EXPECT_FALSE(button->isEnabled());
    // The flag is set by key, and the button must follow right away, with no dialog run in
    // between.
    controller->setValue_forKey(Value(true), "isAddressFileAvailable");
    EXPECT_TRUE(button->isEnabled());
    controller->setValue_forKey(Value(false), "isAddressFileAvailable");
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(FaxDialog, EveryOpeningStartsEmptyWithDelayedSendingOffAndTheTimeAtNow) {
    // A first run leaves text, a password and delayed sending behind.
    run(R"([{"set": "addressNameTextField", "text": "Left Over"}, {"set": "addressPhoneNumberTextField", "text": "42"},
            {"type": "passwordTextField", "text": "1234"}, {"check": "delayedSendCheckbox", "on": true},
            {"time": "delayedTimePicker", "value": "03:30"}, {"snapshot": "first"}, {"click": "stopButton"}])");
    const Snapshot &first = snapshots.at("first");
    EXPECT_TRUE(first.timeEnabled);
    EXPECT_TRUE(first.enabled.at("addAddressButton"));
    // Read after the first run was stopped: the controller still holds the password and the
    // delayed setting. What clears them is therefore the next opening and not the closing, and the
    // second run has something real to reset.
    EXPECT_EQ(controller->password, "1234");
    EXPECT_EQ(controller->delayedPrint, 1);

    // The clock is read on both sides of the second run, so the time shown in the dialog must lie
    // between the two values, ends included.
    auto before = std::chrono::system_clock::now();
    run(R"([{"snapshot": "open"}, {"click": "stopButton"}])");
    auto after = std::chrono::system_clock::now();
    const Snapshot &s = snapshots.at("open");
    EXPECT_TRUE(s.panelVisible);
    EXPECT_EQ(s.title, "Fax Setting");
    EXPECT_TRUE(s.rows.empty());
    EXPECT_EQ(s.nameField, "");
    EXPECT_EQ(s.numberField, "");
    EXPECT_TRUE(s.passwordFieldEmpty);
    EXPECT_FALSE(s.delayedChecked);
    EXPECT_FALSE(s.timeEnabled);
    EXPECT_GE(s.time, before);
    EXPECT_LE(s.time, after);
    // Add is off while the number field is empty; in the first run, with "42" typed, it was on.
    // Edit and Delete are off because no row is selected.
    EXPECT_FALSE(s.enabled.at("addAddressButton"));
    EXPECT_FALSE(s.enabled.at("editAddressButton"));
    EXPECT_FALSE(s.enabled.at("deleteAddressButton"));
    EXPECT_FALSE(s.enabled.at("addToAddressBookButton"));
    EXPECT_TRUE(s.enabled.at("startButton"));
    EXPECT_TRUE(s.enabled.at("stopButton"));
    // No address book files are offered yet.
    EXPECT_EQ(s.addressFileItems, 0);
    EXPECT_FALSE(controller->isAddressFileAvailable);
    EXPECT_EQ(controller->addressName, "");
    EXPECT_EQ(controller->addressPhoneNumber, "");
    EXPECT_EQ(controller->password, "");
    EXPECT_EQ(controller->delayedPrint, 0);
    // The transcript goes on across runs, so the two openings in this test leave two lines.
    EXPECT_EQ(lines("window opened"), (std::vector<std::string>{"\"Fax Setting\"", "\"Fax Setting\""}));
}

TEST_F(FaxDialog, TheThirtiethRecipientIsAddedAndAThirtyFirstIsRefused) {
    Recipients records;
    // The list is filled to one below the limit directly, so only the two adds that matter go
    // through the button: 29 rows become 30, and the next add is refused.
    for (int i = 1; i <= 29; ++i) records.emplace_back("Person " + std::to_string(i), std::to_string(1000 + i));
    addRecords(records);
    run("[" + typeAndAdd("Thirtieth", "30") + R"(, {"snapshot": "thirty"}, )" + typeAndAdd("Late", "31") +
        R"(, {"answer": "No More Destination", "button": "OK"}, {"snapshot": "refused"}, {"click": "startButton"}])");
    EXPECT_EQ(snapshots.at("thirty").rows.size(), 30u);
    const Snapshot &refused = snapshots.at("refused");
    // The refusal leaves the list at 30 and the typed "Late" and "31" in the fields, so the user
    // loses no text.
    EXPECT_EQ(refused.rows.size(), 30u);
    EXPECT_EQ(refused.nameField, "Late");
    EXPECT_EQ(refused.numberField, "31");
    // Just one alert in the whole run: the thirtieth add raised none, so the limit is checked
    // against the rows already there, 29 at that moment.
    EXPECT_EQ(lines("alert"), (std::vector<std::string>{alertLine("No More Destination", "", false)}));
    EXPECT_TRUE(controller->isSending());
    EXPECT_EQ(recipients().size(), 30u);
}

TEST_F(FaxDialog, AnIdenticalPairAsksAndCancelChangesNothingWhileOKAddsASecondOne) {
    // After Cancel the script presses Add again without typing anything, which works only because
    // Cancel leaves the pair in the fields.
    run("[" + typeAndAdd("Ann", "0123") + ", " + typeAndAdd("Ann", "0123") +
        R"(, {"answer": "Duplicated Address Found", "button": "Cancel"}, {"snapshot": "cancelled"},
             {"click": "addAddressButton"}, {"answer": "Duplicated Address Found", "button": "OK"},
             {"snapshot": "added"}, {"click": "startButton"}])");
    const Snapshot &cancelled = snapshots.at("cancelled");
    EXPECT_EQ(cancelled.rows, (Recipients{{"Ann", "0123"}}));
    EXPECT_EQ(cancelled.nameField, "Ann");
    EXPECT_EQ(cancelled.numberField, "0123");
    const Snapshot &added = snapshots.at("added");
    EXPECT_EQ(added.rows, (Recipients{{"Ann", "0123"}, {"Ann", "0123"}}));
    EXPECT_EQ(added.nameField, "");
    EXPECT_EQ(added.numberField, "");
    // The last argument of alertLine is true for an alert that offers Cancel, as this question
    // does, and false for a plain notice with OK alone.
    std::string question = alertLine("Duplicated Address Found", "Add the same address to destinations?", true);
    // The question comes twice: an earlier Cancel is not remembered, and each press of Add
    // compares the pair with the list again.
    EXPECT_EQ(lines("alert"), (std::vector<std::string>{question, question}));
    EXPECT_EQ(recipients(), (Recipients{{"Ann", "0123"}, {"Ann", "0123"}}));
}

TEST_F(FaxDialog, OnlyAnExactlyEqualPairIsADuplicate) {
    // Two recipients are added one after the other in each case; asks tells whether the second one
    // must raise the duplicate question.
    struct Case {
        const char *what;
        std::pair<std::string, std::string> first, second;
        bool asks;
    };
    const Case cases[] = {
        {"the same pair", {"Ann", "0123"}, {"Ann", "0123"}, true},
        {"the same number with another name", {"Ann", "0123"}, {"Bob", "0123"}, false},
        {"a name differing only in case", {"Ann", "0123"}, {"ann", "0123"}, false},
        {"the same name with another number", {"Ann", "0123"}, {"Ann", "0124"}, false},
        {"both names empty, the same number", {"", "0123"}, {"", "0123"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Start keeps the list for the next run, so without loading anew the second case would
        // begin with the two recipients of the first. The new transcript likewise drops the alert
        // lines of the case before.
        load("en");
        transcript = std::make_unique<Transcript>(nullptr);
        // The answer step is added only where the question is expected, because answering an alert
        // that is not showing ends the run with a script error.
        std::string answer = c.asks ? R"(, {"answer": "Duplicated Address Found", "button": "OK"})" : "";
        run("[" + typeAndAdd(c.first.first, c.first.second) + ", " + typeAndAdd(c.second.first, c.second.second) + answer +
            R"(, {"click": "startButton"}])");
        EXPECT_EQ(lines("alert").size(), c.asks ? 1u : 0u);
        // Both recipients end up in the list in every case, either because no question came or
        // because it was answered with OK.
        EXPECT_EQ(recipients().size(), 2u);
    }
}

TEST_F(FaxDialog, TheListShowsNamesThenNumbersDescendingWithoutRegardToCase) {
    run("[" + typeAndAdd("anna", "1") + ", " + typeAndAdd("Bob", "1") + ", " + typeAndAdd("Cleo", "2") + ", " +
        typeAndAdd("Cleo", "10") + R"(, {"snapshot": "list"}, {"click": "startButton"}])");
    // With case counted, "anna" would come first, as lower-case letters rank above capitals in
    // descending order. Numbers break a tie between equal names and compare as text, not by value:
    // "2" stands before "10" because the character 2 is greater than 1.
    Recipients expected{{"Cleo", "2"}, {"Cleo", "10"}, {"Bob", "1"}, {"anna", "1"}};
    EXPECT_EQ(snapshots.at("list").rows, expected);
    // The recipients handed on for sending come in the same order as the rows shown.
    EXPECT_EQ(recipients(), expected);
}

TEST_F(FaxDialog, StartWithNothingToSendSaysSoAndKeepsTheDialogAndTheLastOutcome) {
    // A first run that ended with sending; the next one has its recipient deleted.
    run("[" + typeAndAdd("Ann", "0123") + R"(, {"click": "startButton"}])");
    // The rest of the test needs a run that ended with sending; otherwise an outcome that is kept
    // could not be told from one that was never set.
    ASSERT_TRUE(controller->isSending());
    // The recipient from the first run is still listed at row 0. Once it is deleted the entry
    // fields are empty as well, so Start has neither a row nor a typed number to use.
    run(R"([{"rows": "recipientTable", "indexes": [0]}, {"click": "deleteAddressButton"},
            {"click": "startButton"}, {"answer": "No Recipient Specified", "button": "OK"},
            {"snapshot": "still open"}, {"click": "stopButton"}])");
    const Snapshot &s = snapshots.at("still open");
    EXPECT_TRUE(s.panelVisible);
    EXPECT_TRUE(s.rows.empty());
    // The notice leaves the outcome of the run before untouched. Only the Stop that follows turns
    // it to not sending, as the last check shows.
    EXPECT_TRUE(s.sending);
    EXPECT_EQ(lines("alert"), (std::vector<std::string>{alertLine("No Recipient Specified", "", false)}));
    EXPECT_FALSE(controller->isSending());
}

TEST_F(FaxDialog, StartWithATypedNumberOffersToAddItAndOKSendsToItWithoutAName) {
    // No step follows the OK: accepting the offer adds the number and ends the dialog with
    // sending, so the user need not press Start again.
    run(R"([{"set": "addressNameTextField", "text": "Not Used"}, {"set": "addressPhoneNumberTextField", "text": "555-1"},
            {"click": "startButton"}, {"answer": "Characters added to Fax Number", "button": "OK"}])");
    EXPECT_EQ(lines("alert"), (std::vector<std::string>{alertLine("Characters added to Fax Number",
                                                                  "Current number is automatically added", true)}));
    EXPECT_TRUE(controller->isSending());
    // Only the number is taken over. The typed name is dropped, and the recipient is listed with
    // an empty one.
    EXPECT_EQ(recipients(), (Recipients{{"", "555-1"}}));
    // The entry fields keep their text.
    EXPECT_EQ(controller->addressName, "Not Used");
    EXPECT_EQ(controller->addressPhoneNumber, "555-1");
    EXPECT_EQ(control<TextField>("addressPhoneNumberTextField")->stringValue(), "555-1");
}

TEST_F(FaxDialog, StartWithATypedNumberAndCancelSaysNothingIsToBeSentAndStaysOpen) {
    // Cancel adds nothing, so the list is still empty and the second alert follows at once,
    // without another press of Start. The script has to answer both, in this order.
    run(R"([{"set": "addressPhoneNumberTextField", "text": "555"}, {"click": "startButton"},
            {"answer": "Characters added to Fax Number", "button": "Cancel"},
            {"answer": "No Recipient Specified", "button": "OK"}, {"snapshot": "open"}, {"click": "stopButton"}])");
    const Snapshot &s = snapshots.at("open");
    EXPECT_TRUE(s.panelVisible);
    EXPECT_TRUE(s.rows.empty());
    EXPECT_EQ(s.numberField, "555");
    EXPECT_EQ(lines("alert"),
              (std::vector<std::string>{
                  alertLine("Characters added to Fax Number", "Current number is automatically added", true),
                  alertLine("No Recipient Specified", "", false)}));
    EXPECT_FALSE(controller->isSending());
}

TEST_F(FaxDialog, StartWithRecipientsIgnoresTextLeftInTheEntryFields) {
    // The offer to add a typed number is made only when the list is empty. With Ann listed, Start
    // goes ahead without asking and Bob's number stays out.
    run("[" + typeAndAdd("Ann", "0123") +
        R"(, {"set": "addressNameTextField", "text": "Bob"}, {"set": "addressPhoneNumberTextField", "text": "456"},
             {"click": "startButton"}])");
    EXPECT_TRUE(lines("alert").empty());
    EXPECT_TRUE(controller->isSending());
    EXPECT_EQ(recipients(), (Recipients{{"Ann", "0123"}}));
}

TEST_F(FaxDialog, StopEmptiesTheListAndStartKeepsItForTheNextRun) {
    run("[" + typeAndAdd("Ann", "0123") + ", " + typeAndAdd("Bob", "456") + R"(, {"click": "stopButton"}])");
    EXPECT_FALSE(controller->isSending());
    EXPECT_TRUE(recipients().empty());
    // The snapshot comes before any typing, so it shows what the stopped run left behind: nothing.
    // This run then ends with Start, to compare the two ways of closing.
    run(R"([{"snapshot": "after stop"}, )" + typeAndAdd("Cleo", "789") + ", " + typeAndAdd("Dan", "1") +
        R"(, {"click": "startButton"}])");
    EXPECT_TRUE(snapshots.at("after stop").rows.empty());
    EXPECT_TRUE(controller->isSending());
    // Nothing is added in this run, so the rows seen and sent are those kept from the one before,
    // again with names descending.
    run(R"([{"snapshot": "after start"}, {"click": "startButton"}])");
    EXPECT_EQ(snapshots.at("after start").rows, (Recipients{{"Dan", "1"}, {"Cleo", "789"}}));
    EXPECT_TRUE(controller->isSending());
    EXPECT_EQ(recipients(), (Recipients{{"Dan", "1"}, {"Cleo", "789"}}));
}

TEST_F(FaxDialog, EditTakesTheSelectedRecipientOutIntoTheFieldsAndAddPutsItBack) {
    // Row 1 is Ann, since Bob sorts above her. Editing is a removal followed by a new add, and the
    // changed number goes back in through the same button as a new recipient.
    run("[" + typeAndAdd("Ann", "0123") + ", " + typeAndAdd("Bob", "456") +
        R"(, {"rows": "recipientTable", "indexes": [1]}, {"snapshot": "selected"}, {"click": "editAddressButton"},
             {"snapshot": "editing"}, {"set": "addressPhoneNumberTextField", "text": "0999"},
             {"click": "addAddressButton"}, {"snapshot": "back"}, {"click": "startButton"}])");
    const Snapshot &selected = snapshots.at("selected");
    EXPECT_TRUE(selected.enabled.at("editAddressButton"));
    EXPECT_TRUE(selected.enabled.at("deleteAddressButton"));
    // No address book file is available, so adding to one stays off.
    EXPECT_FALSE(selected.enabled.at("addToAddressBookButton"));
    const Snapshot &editing = snapshots.at("editing");
    // While a recipient is being edited it exists in the entry fields only. The selection goes
    // with the row, which turns Edit and Delete off until another row is selected.
    EXPECT_EQ(editing.rows, (Recipients{{"Bob", "456"}}));
    EXPECT_EQ(editing.nameField, "Ann");
    EXPECT_EQ(editing.numberField, "0123");
    EXPECT_TRUE(editing.selectedRows.empty());
    EXPECT_FALSE(editing.enabled.at("editAddressButton"));
    EXPECT_FALSE(editing.enabled.at("deleteAddressButton"));
    EXPECT_EQ(snapshots.at("back").rows, (Recipients{{"Bob", "456"}, {"Ann", "0999"}}));
    EXPECT_EQ(recipients(), (Recipients{{"Bob", "456"}, {"Ann", "0999"}}));
}

TEST_F(FaxDialog, WithTwoSelectedEditIsOffAndDeleteRemovesBoth) {
    // The rows read Cleo, Bob, Ann from the top, so indexes 0 and 2 pick Cleo and Ann and leave
    // the one in the middle.
    run("[" + typeAndAdd("Ann", "1") + ", " + typeAndAdd("Bob", "2") + ", " + typeAndAdd("Cleo", "3") +
        R"(, {"rows": "recipientTable", "indexes": [0, 2]}, {"snapshot": "two"}, {"click": "deleteAddressButton"},
             {"snapshot": "deleted"}, {"click": "startButton"}])");
    const Snapshot &two = snapshots.at("two");
    EXPECT_EQ(two.selectedRows, (std::vector<size_t>{0, 2}));
    EXPECT_FALSE(two.enabled.at("editAddressButton"));
    EXPECT_TRUE(two.enabled.at("deleteAddressButton"));
    const Snapshot &deleted = snapshots.at("deleted");
    EXPECT_EQ(deleted.rows, (Recipients{{"Bob", "2"}}));
    // The deletion leaves nothing selected, so a second click cannot take Bob as well.
    EXPECT_FALSE(deleted.enabled.at("deleteAddressButton"));
    EXPECT_EQ(recipients(), (Recipients{{"Bob", "2"}}));
}

TEST_F(FaxDialog, TextTheCheckersRejectNeverReachesAField) {
    // Pairs the text typed into a field with the text that must remain once its checker has run.
    struct Case {
        const char *field;
        std::string typed;
        std::string kept;
    };
    // Characters that are not allowed are dropped one by one and the rest is kept, up to a length
    // for each field: 32 for the name, 50 for the number, 4 for the password. "+49 (0) 30-12*#:="
    // loses the plus, the brackets and the spaces and becomes "49030-12*#:=". In "12a34" the
    // letter takes up no room, so all four digits fit.
    const Case cases[] = {
        {"addressNameTextField", "Ann Smith~!", "Ann Smith~!"},
        {"addressNameTextField", "Zo\u00eb\tX", "ZoX"},
        {"addressNameTextField", std::string(40, 'a'), std::string(32, 'a')},
        {"addressNameTextField", "A\U0001F600B", "AB"},
        {"addressPhoneNumberTextField", "+49 (0) 30-12*#:=", "49030-12*#:="},
        {"addressPhoneNumberTextField", std::string(60, '7'), std::string(50, '7')},
        {"passwordTextField", "12a34", "1234"},
        {"passwordTextField", "123456", "1234"},
        {"passwordTextField", "1 2", "12"},
    };
    // The cases share one controller. Each opening empties the fields, so no text from the case
    // before counts towards a length.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " typed " + c.typed);
        // The steps are built as JSON values here, not pasted together, because one case holds a
        // tab, which must be escaped inside a JSON string. Each inner list of key and value pairs
        // becomes an object, and the outer call makes the array.
        nlohmann::json steps = nlohmann::json::array(
            {{{"type", c.field}, {"text", c.typed}}, {{"snapshot", "typed"}}, {{"click", "stopButton"}}});
        run(steps.dump());
        auto field = control<TextField>(c.field);
        EXPECT_EQ(field->stringValue(), c.kept);
        // Maps the field's name to the property bound to it, so that the filtered text is checked
        // in the control and in the controller too; the raw text must not slip through the
        // binding.
        std::string property = std::string(c.field) == "addressNameTextField"          ? "addressName"
                               : std::string(c.field) == "addressPhoneNumberTextField" ? "addressPhoneNumber"
                                                                                       : "password";
        EXPECT_EQ(controller->valueForKey(property).stringValue(), c.kept);
    }
}

TEST_F(FaxDialog, TheCheckersHoldTheFieldsEvenWhenSetStepsReplaceTheirText) {
    run(R"([{"set": "addressPhoneNumberTextField", "text": "12"}, {"set": "addressPhoneNumberTextField", "text": "ab3"},
            {"snapshot": "replaced"}, {"click": "stopButton"}])");
    // The second set step replaces "12" as a whole and then loses its letters, so "ab3" leaves "3"
    // and not "123".
    EXPECT_EQ(snapshots.at("replaced").numberField, "3");
    EXPECT_EQ(controller->addressPhoneNumber, "3");
}

TEST_F(FaxDialog, AScriptAnsweringAnAlertThatIsNotShowingFailsWithOneClearLine) {
    // Typing a number raises no alert by itself; only Start would. The answer in the second step
    // therefore finds just the dialog's window.
    auto driver = driverFor(R"([{"set": "addressPhoneNumberTextField", "text": "1"},
                                {"answer": "No Recipient Specified", "button": "OK"}, {"click": "stopButton"}])");
    Application::shared().setEventSource(driver);
    try {
        controller->createDialog();
        FAIL() << "the run ended without a script error";
    } catch (const ScriptError &e) {
        std::string message = e.what();
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        // The message gives the step's number counted from 1, the step itself as JSON, what it
        // expected and what was on screen instead.
        EXPECT_EQ(message,
                  "step 2 {\"answer\":\"No Recipient Specified\",\"button\":\"OK\"}: expected the alert "
                  "\"No Recipient Specified\"; showing window \"Fax Setting\"");
    }
    Application::shared().setEventSource(nullptr);
    // The step that failed counts as taken, while the Stop after it was never reached.
    EXPECT_EQ(driver->stepsTaken(), 2u);
    // The run that gave up leaves no dialog on screen, and nothing else happened.
    EXPECT_FALSE(controller->faxSettingPanel->isVisible());
    // The error travels out through the modal run, which must close its session and hide the panel
    // on the way, or later runs would start inside a session that is over.
    EXPECT_EQ(Application::shared().currentModalSession(), nullptr);
    EXPECT_TRUE(lines("alert").empty());
    EXPECT_FALSE(controller->isSending());
}

TEST_F(FaxDialog, ThePasswordIsNeverShownInATranscriptATreeOrAScriptError) {
    transcript = std::make_unique<Transcript>(nullptr, true);
    // The last step fails while an alert is on top, with the password step as the one named.
    auto driver = driverFor(R"([{"type": "passwordTextField", "text": "4321"}, {"snapshot": "typed"},
                                {"click": "startButton"}, {"type": "passwordTextField", "text": "8765"}])");
    Application::shared().setEventSource(driver);
    std::string message;
    try {
        controller->createDialog();
    } catch (const ScriptError &e) {
        message = e.what();
    }
    Application::shared().setEventSource(nullptr);
    // The first password reached the controller and the second did not: with the notice about
    // missing recipients on top, the field behind it could not be typed into.
    EXPECT_EQ(controller->password, "4321");
    // Without a message there would be nothing to search, and the checks for the second password
    // would pass without proving anything.
    ASSERT_FALSE(message.empty());
    EXPECT_NE(message.find("step 4 "), std::string::npos) << message;
    EXPECT_NE(message.find("passwordTextField"), std::string::npos) << message;
    auto tree = TextRenderer::renderWindow(*controller->faxSettingPanel);
    // The transcript, the tree and the error message are gathered into one list, so each line of
    // all three is searched for both passwords.
    std::vector<std::string> everything = transcript->lines();
    everything.insert(everything.end(), tree.begin(), tree.end());
    everything.push_back(message);
    for (const auto &line : everything) {
        EXPECT_EQ(line.find("4321"), std::string::npos) << line;
        EXPECT_EQ(line.find("8765"), std::string::npos) << line;
    }
    // The tree is there and shows the field, only not its text.
    bool shown = false;
    for (const auto &line : tree) shown = shown || line.find("passwordTextField") != std::string::npos;
    EXPECT_TRUE(shown);
}

TEST_F(FaxDialog, TheAddressBookButtonsOpenNothingWhileNoPickerIsThere) {
    // A layout without the picker.
    controller->addressBookController.reset();
    // Both buttons are pressed with a recipient selected. They must raise no error, open no window
    // and leave the list as it was.
    run("[" + typeAndAdd("Ann", "1") +
        R"(, {"rows": "recipientTable", "indexes": [0]}, {"click": "lookUpAddressBookButton"},
             {"click": "lookUpDeviceDataButton"}, {"snapshot": "after"}, {"click": "startButton"}])");
    const Snapshot &after = snapshots.at("after");
    EXPECT_EQ(after.rows, (Recipients{{"Ann", "1"}}));
    EXPECT_TRUE(after.panelVisible);
    EXPECT_FALSE(after.enabled.at("addToAddressBookButton"));
    EXPECT_EQ(after.addressFileItems, 0);
    // Only the dialog's own window was shown.
    EXPECT_EQ(lines("window opened"), (std::vector<std::string>{"\"Fax Setting\""}));
    EXPECT_TRUE(lines("alert").empty());
}

TEST_F(FaxDialog, WithoutAPanelNothingRunsAndTheOutcomeStays) {
    // This run sets the outcome to sending first, so that a later run which does nothing can be
    // seen to leave it alone.
    run("[" + typeAndAdd("Ann", "1") + R"(, {"click": "startButton"}])");
    ASSERT_TRUE(controller->isSending());
    controller->faxSettingPanel.reset();
    auto driver = driverFor(R"([{"click": "stopButton"}])");
    Application::shared().setEventSource(driver);
    controller->createDialog();
    Application::shared().setEventSource(nullptr);
    // No step was taken: createDialog came back without asking the driver for anything, so not
    // even the Stop in the script could change the outcome.
    EXPECT_EQ(driver->stepsTaken(), 0u);
    EXPECT_TRUE(controller->isSending());
}

TEST_F(FaxDialog, TheDialogSpeaksTheUsersLanguage) {
    load("de");
    // The answer step names the alert by the text shown on screen, so it has to be given in German
    // here.
    run(R"([{"snapshot": "open"}, {"click": "startButton"}, {"answer": "Kein Empfänger angegeben", "button": "OK"},
            {"click": "stopButton"}])");
    EXPECT_EQ(snapshots.at("open").title, "Faxeinstellungen");
    EXPECT_EQ(control<Button>("startButton")->title(), "Starten");
    // The expected line is written out in full: the alert's title, its empty second text and its
    // single button.
    EXPECT_EQ(lines("alert"), (std::vector<std::string>{"\"Kein Empfänger angegeben\" \"\" buttons \"OK\""}));
    EXPECT_EQ(lines("window opened"), (std::vector<std::string>{"\"Faxeinstellungen\""}));
}

}  // namespace
}  // namespace vdz::faxdialogtest

namespace vdz::faxdialogtest {
namespace {

using namespace vdz::ui;

// The script's error for a run of the steps, or empty when it ran through.
std::string failureOf(const std::shared_ptr<vdz::ui::ScriptedDriver> &driver, const std::shared_ptr<vdzp::FaxSettingController> &controller) {
    // The script drives the dialog only while it is the event source, so it is set just before the
    // run and taken away again whether the run ended or failed.
    Application::shared().setEventSource(driver);
    std::string message;
    try {
        controller->createDialog();
    } catch (const ScriptError &e) {
        message = e.what();
    }
    Application::shared().setEventSource(nullptr);
    // Hides a panel that a failed run left on screen, so the next case starts from a closed
    // dialog. The controller must have its panel, as it is used here without a check.
    if (controller->faxSettingPanel->isVisible()) controller->faxSettingPanel->orderOut();
    return message;
}

// Return and Escape press the buttons the layout gives those roles, whatever their titles say.
TEST_F(FaxDialog, ReturnAndEscapePressTheWindowsDefaultAndCancelButtons) {
    // Return acts as Start and keeps Ann in the list. Escape in the next run acts as Stop, which
    // resets the outcome and empties the list.
    run("[" + typeAndAdd("Ann", "0123") + R"(, {"key": "return"}])");
    EXPECT_TRUE(controller->isSending());
    run(R"([{"key": "escape"}])");
    EXPECT_FALSE(controller->isSending());
    // Stop took the list with it: Return starts nothing and says why, as the button would.
    run(R"([{"key": "return"}, {"answer": "No Recipient Specified", "button": "OK"}, {"key": "escape"}])");
    EXPECT_EQ(lines("alert"), (std::vector<std::string>{alertLine("No Recipient Specified", "", false)}));
    // One step names a key that is not supported and the other gives a number where a text
    // belongs; says is the part of the error that must appear.
    struct Case {
        const char *step, *says;
    } cases[] = {
        {R"({"key": "space"})", "expected the key \"return\" or \"escape\""},
        {R"({"key": 1})", "expected \"key\" to hold a text"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        std::string message;
        try {
            // The driver is made before failureOf is entered, so an error raised while the steps
            // are read would miss the catch in there. The catch here takes it, and either way the
            // text lands in message.
            message = failureOf(driverFor(std::string("[") + c.step + R"(, {"click": "stopButton"}])"), controller);
        } catch (const ScriptError &e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
}

// A header click sorts the list behind the table by the column's key, the other way round on
// the next click; the tree shows the header's indicator.
TEST_F(FaxDialog, AHeaderClickSortsTheRecipientsAndTheTreeShowsHow) {
    addRecords({{"bob", "2"}, {"Ann", "1"}, {"Cleo", "3"}});
    // The first click on a column sorts ascending and the second descending. Column 0 is clicked
    // once and gives Ann, bob, Cleo, again without regard to case; column 1 is clicked twice and
    // gives 3, 2, 1.
    run(R"([{"sort": "recipientTable", "column": 0}, {"snapshot": "up"}, {"sort": "recipientTable", "column": 1},
            {"sort": "recipientTable", "column": 1}, {"snapshot": "down"}, {"click": "stopButton"}])");
    EXPECT_EQ(snapshots.at("up").rows, (Recipients{{"Ann", "1"}, {"bob", "2"}, {"Cleo", "3"}}));
    EXPECT_EQ(snapshots.at("down").rows, (Recipients{{"Cleo", "3"}, {"bob", "2"}, {"Ann", "1"}}));
    auto tree = TextRenderer::renderWindow(*controller->faxSettingPanel);
    bool shown = false;
    // Only the column sorted last carries the indicator: the name column has lost its own,
    // although it was sorted first.
    for (const auto &line : tree) shown = shown || line.find("columns=[\"Name\", \"Fax Number\" descending]") != std::string::npos;
    EXPECT_TRUE(shown);
    // Columns count from 0, so with two shown the index 2 is the first one out of range.
    auto driver = driverFor(R"([{"sort": "recipientTable", "column": 2}, {"click": "stopButton"}])");
    std::string message = failureOf(driver, controller);
    EXPECT_NE(message.find("expected a shown column of \"recipientTable\" (it shows 2)"), std::string::npos) << message;
}

// The label that names a control is the model's: the tree shows it on the control's line, and
// a label above a control or beside it pairs the same way a screen reader would read it.
TEST_F(FaxDialog, TheTreeNamesEachControlByItsLabel) {
    // Opens the dialog once and closes it; the tree is then drawn from the closed panel.
    run(R"([{"click": "stopButton"}])");
    auto tree = TextRenderer::renderWindow(*controller->faxSettingPanel);
    // Finds the first line that holds the given id. The space after the id keeps a longer id with
    // the same beginning from matching. An id that is not found gives an empty line, on which the
    // checks that look for a label fail.
    auto lineOf = [&](const std::string &id) {
        for (const auto &line : tree)
            if (line.find("#" + id + " ") != std::string::npos) return line;
        return std::string();
    };
    EXPECT_NE(lineOf("addressNameTextField").find(" label #destNameLabel"), std::string::npos) << lineOf("addressNameTextField");
    EXPECT_NE(lineOf("passwordTextField").find(" label #passwordLabel"), std::string::npos) << lineOf("passwordTextField");
    EXPECT_NE(lineOf("addressBookFilePopup").find(" label #addressBookFileLabel"), std::string::npos);
    // A label names nothing, nor does a button.
    EXPECT_EQ(lineOf("destNameLabel").find(" label #"), std::string::npos);
    EXPECT_EQ(lineOf("addAddressButton").find(" label #"), std::string::npos);
    // The words default and cancel mark the roles that Return and Escape act on, and they stand
    // beside the title because they do not depend on it.
    EXPECT_NE(lineOf("startButton").find("\"Start\" default"), std::string::npos) << lineOf("startButton");
    EXPECT_NE(lineOf("stopButton").find("\"Stop\" cancel"), std::string::npos) << lineOf("stopButton");
}

}  // namespace
}  // namespace vdz::faxdialogtest
