// A dialog with every kind of control, loaded with an owner, localized, and driven by a script
// through nested modal runs while the transcript records what is shown; scripts that do not
// fit what is on screen fail with one clear message.
#include <gtest/gtest.h>

#include "platform/system/Events.h"
#include "platform/system/System.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/LayoutLoader.h"
#include "platform/ui/ScriptedDriver.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Transcript.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UITestClasses.h"

namespace vdz::uitest {
namespace {

// Plays JSON scripts against a fax dialog built from a layout, then checks both what the dialog's
// controller ends up with and what the user would have been shown. The fixture joins the loaded
// controller to its view; drive() parses a script, makes it the application's event source and
// opens the dialog, whose modal runs take their events from the script until it is through or a
// ScriptError ends it. Application::shared() outlives a run, so event source, windows and modal
// sessions have to be cleared between runs. Other tests use ScriptedDriver directly, for malformed
// scripts and for a host's print dialog.
bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Holds one loaded dialog for the length of a test. A test that calls drive() several times works
// on the same controls, so what one run changes may still be there in the next.
class DrivenDialogTest : public AllControlsTest {
protected:
    void SetUp() override {
        AllControlsTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone; without this check
        // the lines below would go on with an owner that may not have been loaded.
        if (HasFatalFailure()) return;
        c = owner->controller;
        // Bundle and PPD are handed over before the controls are localized. The bare layout titles
        // its window "Fax Setting", while the scripts here meet it as "Model Fax Setting".
        c->view->setBundle(bundle);
        c->view->setPPD(ppd.get());
        c->view->localizeAllControls();
    }
    void TearDown() override {
        // The application is shared by the tests of the process, so a driver left in place would
        // still be the event source when the next test starts.
        Application::shared().setEventSource(nullptr);
        // Walks a copy of the list, because ordering a window out may change the application's own
        // list under the loop; the copied pointers also keep the windows alive meanwhile.
        for (auto w : std::vector<std::shared_ptr<Window>>(Application::shared().windows())) w->orderOut();
        EXPECT_TRUE(Application::shared().modalSessions().empty());
    }
    // Runs the dialog under the script; the error message, or empty when it ran through.
    std::string drive(const std::string &script) {
        // Parsing and validation stay outside the try block: a script that is malformed throws out
        // of drive() and fails the test, and the returned message can come from nothing but the
        // run itself.
        auto driver = ScriptedDriver::fromText(script);
        driver->validate();
        Application::shared().setEventSource(driver);
        try {
            // Does not return until the dialog's modal run is over, with the script supplying the
            // events. A step that does not fit throws from inside that run, through any nested
            // ones, to the handler below.
            c->createDialog();
        } catch (const ScriptError &e) {
            return e.what();
        }
        return {};
    }
    std::shared_ptr<TestController> c;
};

// The order of the steps matters: the time picker is disabled until the delayed checkbox is on,
// and the device button is hidden until tab 1 is selected. The number "12a3" ends up as "123",
// which is why the second add, with "123" typed plainly, meets a duplicate. Checking the box twice
// leaves it on, since the step names a state and does not toggle.
TEST_F(DrivenDialogTest, AScriptDrivesEveryKindOfControlThroughNestedModalRuns) {
    vdz::test::TempDir dir;
    auto a = dir.write("alpha.abk", "a"), b = dir.write("beta.abk", "b");
    std::vector<std::string> lines;
    // The callback gathers the lines as they are written, so they can be compared at the end with
    // the transcript's own store.
    Transcript transcript([&](const std::string &line) { lines.push_back(line); }, true);
    std::string script = R"({"steps": [
        {"set": "nameField", "text": "Ann"},
        {"set": "numberField", "text": "12a3"},
        {"click": "addButton"},
        {"set": "numberField", "text": "123"},
        {"type": "nameField", "text": "Ann"},
        {"click": "addButton"},
        {"answer": "Duplicated Address Found", "button": "Cancel"},
        {"type": "passwordField", "text": "4321"},
        {"check": "delayedCheckbox", "on": true},
        {"check": "delayedCheckbox", "on": true},
        {"time": "timePicker", "value": "07:05"},
        {"select": "qualityPopup", "item": "Detailed"},
        {"tab": "sourceTabs", "index": 1},
        {"click": "deviceButton"},
        {"type": "searchField", "text": "ab"},
        {"rows": "recipientTable", "indexes": [0]},
        {"doubleClick": "recipientTable", "row": -1},
        {"click": "chooseButton"},
        {"chooseFiles": [")" + a.string() + R"(", ")" + b.string() + R"("]},
        {"click": "moreButton"},
        {"set": "moreField", "text": "x"},
        {"click": "closeMoreButton"},
        {"wait": 0},
        {"click": "sendButton"}
    ]})";
    // An empty message means that the dialog closed by itself on the last click; a script running
    // out with a window still open would give an error instead.
    EXPECT_EQ(drive(script), "");
    // Both are sent after the dialog has closed but while the transcript still exists, so they
    // have to be the last two lines it records.
    vdz::system::emitEvent("help", "UITest Help set_check_fax_transmission.htm");
    vdz::system::log("a line of the system log");

    EXPECT_TRUE(c->sending);
    // Two adds were clicked, yet one recipient remains because the duplicate alert was answered
    // with Cancel.
    ASSERT_EQ(c->recipients->count(), 1u);
    EXPECT_EQ(c->recipients->valueForKeyPath("arrangedObjects.phoneNumber"), Value(Value::List{Value("123")}));
    EXPECT_EQ(c->number, "123");  // the duplicate was not added, the fields kept their text
    EXPECT_EQ(c->password, "4321");
    EXPECT_EQ(c->delayed, 1);
    auto picker = std::dynamic_pointer_cast<DatePicker>(owner->window->viewWithIdentifier("timePicker"));
    EXPECT_EQ(picker->hours(), 7);
    EXPECT_EQ(picker->minutes(), 5);
    // The controller's time has to follow the picker, so the step must reach the model and not
    // merely change what the picker displays.
    EXPECT_EQ(c->time, picker->dateValue());
    // Selecting row 0 counts as one change; the double click on the header, row -1, must not add
    // another.
    EXPECT_EQ(c->selectionChanges, 1);
    EXPECT_EQ(c->chosenFiles, (std::vector<std::string>{a.string(), b.string()}));
    // The order is part of the check. A tab change asks first, then announces, then reports.
    // Typing "ab" searches twice, for "a" and for "ab", because the type step sends its text one
    // character at a time.
    EXPECT_EQ(c->events, (std::vector<std::string>{"popup Detailed", "should 1", "will 1 from 0", "did 1",
                                                   "sender deviceButton", "search a", "search ab", "double -1",
                                                   "more opened", "more closed"}));
    EXPECT_FALSE(owner->window->isVisible());

    std::vector<std::string> shown;  // the transcript without the trees
    // With a start position of 0, rfind can match at the beginning alone, so this keeps the lines
    // that are not indented by two spaces.
    for (const auto &l : lines)
        if (l.rfind("  ", 0) != 0) shown.push_back(l);
    // The whole sequence is compared, so an extra alert or a window closing out of turn fails as
    // well. "More" opens and closes between the opening and the closing of the main window, as
    // nested modal runs must.
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "window opened \"Model Fax Setting\"",
                         "alert \"Duplicated Address Found\" \"Add the same address to destinations?\" buttons \"OK\" \"Cancel\"",
                         "answer \"Duplicated Address Found\" \"Cancel\"",
                         "files chooser files, several, start \"/tmp\"",
                         "files chose \"" + a.string() + "\" \"" + b.string() + "\"",
                         "window opened \"More\"",
                         "window closed \"More\"",
                         "window closed \"Model Fax Setting\"",
                         "help UITest Help set_check_fax_transmission.htm",
                         "log a line of the system log",
                     }));
    // The tree follows the window line; a secure field's text appears nowhere.
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines[1], "  Panel #faxPanel \"Model Fax Setting\"");
    // Each flag turns true once some line holds its text and then stays true, since the trees
    // spread the controls over many lines.
    bool sawPassword = false, sawLabel = false, sawTabs = false;
    for (const auto &l : lines) {
        // Checked on every line, trees included: the field held 4321 when later windows opened, so
        // a tree drawn then could have shown it.
        EXPECT_FALSE(contains(l, "4321")) << l;
        sawPassword = sawPassword || contains(l, "SecureTextField #passwordField secure");
        sawLabel = sawLabel || contains(l, "TextField #nameLabel tag=5 label \"Recipient Name\"");
        // The star marks the selected tab. "Computer" is index 0 and still selected when the
        // window opens, before the tab step moves to index 1.
        sawTabs = sawTabs || contains(l, "TabView #sourceTabs tabs=[*\"Computer\", \"Printer\"]");
    }
    EXPECT_TRUE(sawPassword);
    EXPECT_TRUE(sawLabel);
    EXPECT_TRUE(sawTabs);
    // The callback and the stored lines must agree in content and order.
    EXPECT_EQ(transcript.lines(), lines);
}

// The cases share one dialog, so their order can matter: the "7:5" case expects the picker to be
// disabled and therefore stands before the case that turns the delayed checkbox on. It also shows
// that a control's state is tested before the value given to it. Values such as "24:00" pass
// validate() and are refused when their step runs, or drive() would throw instead of returning a
// message.
TEST_F(DrivenDialogTest, AStepThatDoesNotFitStopsTheRunWithOneClearMessage) {
    struct Case {
        const char *steps;
        std::vector<std::string> message;  // parts the message holds
    } cases[] = {
        {R"({"click": "addButton"})", {"step 1 {\"click\":\"addButton\"}", "that is enabled", "it is disabled",
                                        "showing window \"Model Fax Setting\""}},
        {R"({"click": "deviceButton"})", {"step 1", "that is shown", "it is hidden"}},
        {R"({"click": "nameField"})", {"a button \"nameField\"", "it is a TextField"}},
        {R"({"click": "nowhere"})", {"has no control \"nowhere\""}},
        {R"({"click": "moreButton"}, {"click": "sendButton"})", {"step 2", "has no control \"sendButton\"", "showing window \"More\""}},
        {R"({"click": "sendButton"}, {"answer": "Something Else", "button": "OK"})",
         {"step 2", "expected the alert \"Something Else\"", "showing alert \"No Sender Specified\""}},
        {R"({"click": "sendButton"}, {"answer": "No Sender Specified", "button": "Cancel"})",
         {"a button \"Cancel\" in the alert", "its buttons are \"OK\""}},
        {R"({"answer": "No Sender Specified", "button": "OK"})", {"expected the alert", "showing window"}},
        {R"({"select": "qualityPopup", "item": "Super"})", {"its items are \"Normal\", \"Detailed\""}},
        {R"({"rows": "recipientTable", "indexes": [0]})", {"it has 0 rows"}},
        {R"({"doubleClick": "recipientTable", "row": 0})", {"or -1 for its header"}},
        {R"({"tab": "sourceTabs", "index": 2})", {"it has 2 tabs"}},
        {R"({"time": "timePicker", "value": "7:5"})", {"that is enabled"}},
        {R"({"check": "delayedCheckbox", "on": true}, {"time": "timePicker", "value": "24:00"})", {"a time of day HH:MM"}},
        {R"({"check": "addButton", "on": true})", {"step 1"}},
        {R"({"chooseFiles": ["/tmp"]})", {"expected the file chooser"}},
        {R"({"click": "chooseButton"}, {"chooseFiles": ["/tmp"]})", {"paths the file chooser takes", "a folder cannot be chosen"}},
        {R"({"set": "passwordField", "text": "9999"}, {"click": "moreButton"}, {"set": "passwordField", "text": "1234"})",
         {"step 3 {\"set\":\"passwordField\",\"text\":\"(not shown)\"}"}},
        {R"()", {"the script ended after 0 steps while window \"Model Fax Setting\" is open"}},
        {R"({"click": "moreButton"})", {"the script ended after 1 steps while window \"More\" is open"}},
    };
    for (const auto &cs : cases) {
        // Empty steps give an empty list, which is a valid script: the dialog opens, nothing
        // drives it, and the message says it ended after 0 steps.
        std::string message = drive(std::string(R"({"steps": [)") + cs.steps + "]}");
        for (const auto &part : cs.message) EXPECT_TRUE(contains(message, part)) << cs.steps << "\n  gave: " << message;
        // These are the password texts of the "(not shown)" case. Its third step fails because
        // window "More" is on top, and neither the step's own text nor what the field already
        // holds may get into the message.
        EXPECT_FALSE(contains(message, "9999"));
        EXPECT_FALSE(contains(message, "1234"));
        // The error leaves through one or more modal runs, two in the "moreButton" cases; each has
        // to take its session off the stack on the way out.
        EXPECT_TRUE(Application::shared().modalSessions().empty());
        // A window left open by a failed run would be on screen for the next case and could change
        // which window its message names.
        for (auto w : std::vector<std::shared_ptr<Window>>(Application::shared().windows())) w->orderOut();
    }
}

// A script that is no JSON, or nests deeper than a script can, is refused by place and kind
// of fault: the text may be a password being typed, and a deep step would fill the line.
TEST_F(DrivenDialogTest, BadScriptsAreNamedByPlaceNeverByTheirText) {
    // Wraps a single 1 in the given number of opening and closing pieces, so the text is well
    // formed and its depth is the one thing wrong with it.
    auto deep = [](size_t levels, const std::string &open, const std::string &close) {
        std::string s;
        for (size_t i = 0; i < levels; ++i) s += open;
        s += "1";
        for (size_t i = 0; i < levels; ++i) s += close;
        return s;
    };
    // The columns point at the piece that opens level 33. For lists that is column 33; with the
    // five characters of {"a": per level it is 32 * 5 + 1 = 161. In the deep step 31 characters
    // and three levels come first, so the 30th bracket is at 31 + 30 = 61.
    struct Case {
        std::string name, script, message;
    } cases[] = {
        {"bad escape in a password", "{\"steps\": [\n  {\"type\": \"passwordField\", \"text\": \"47\\u12\"}]}",
         "the script is not valid JSON: line 2, column 44: syntax error while parsing value - invalid string: '\\u' must be "
         "followed by 4 hex digits"},
        {"70000 nested lists", deep(70000, "[", "]"), "the script is not valid JSON: line 1, column 33: nested deeper than 32 levels"},
        {"100000 nested objects", deep(100000, "{\"a\":", "}"),
         "the script is not valid JSON: line 1, column 161: nested deeper than 32 levels"},
        {"a deep step", R"({"steps": [{"click": "a", "x": )" + deep(40, "[", "]") + "}]}",
         "the script is not valid JSON: line 1, column 61: nested deeper than 32 levels"},
    };
    for (const auto &c : cases) {
        std::string message;
        try {
            ScriptedDriver::fromText(c.script);
        } catch (const ScriptError &e) {
            // If nothing is thrown the message stays empty and the comparison below fails, so a
            // script that is wrongly accepted does not pass unnoticed.
            message = e.what();
        }
        EXPECT_EQ(message, c.message) << c.name;
        // 47 is the start of the password in the first case; the JSON library's own parse errors
        // quote the last text read, which would repeat it.
        EXPECT_EQ(message.find("47"), std::string::npos) << message;
    }
    // A step that fits the limit but is long is named by its start.
    std::string message;
    try {
        // This script is shallow enough to parse and is refused for its unknown key, so the
        // message has to quote a step of more than 20000 characters.
        ScriptedDriver::fromText(R"({"steps": [{"click": "okButton", "x": ")" + std::string(20000, 'x') + "\"}]}")->validate();
    } catch (const ScriptError &e) {
        message = e.what();
    }
    // Requires the message to begin this way. The step is quoted in compact form, without the
    // spaces of the script, and the substr keeps a failure report short.
    EXPECT_EQ(message.rfind("step 1 {\"click\":\"okButton\",\"x\":\"xxx", 0), 0u) << message.substr(0, 300);
    EXPECT_NE(message.find("...: expected only the arguments of \"click\" (unknown key \"x\")"), std::string::npos) << message.substr(0, 300);
    // The bound shows that the long value was cut at the "..." and not merely followed by it.
    EXPECT_LT(message.size(), 400u);
}

// No window is opened here: the refusal must come from parsing or from validate(). "print" counts
// as no verb at all, because this driver has not been given it as a host verb.
TEST_F(DrivenDialogTest, ScriptsThatAreNoScriptsAreRefusedBeforeTheyRun) {
    struct Case {
        const char *script;
        const char *message;
    } cases[] = {
        {"[", "not valid JSON"},
        {R"({"step": []})", "\"steps\" list"},
        {R"({"steps": [3]})", "step 1 is not a JSON object"},
        {R"({"steps": [{"click": "a", "set": "b", "text": "c"}]})", "exactly one verb"},
        {R"({"steps": [{"print": true}]})", "exactly one verb"},
        {R"({"steps": [{"click": 3}]})", "to hold a text"},
        {R"({"steps": [{"select": "qualityPopup"}]})", "with \"item\""},
        {R"({"steps": [{"click": "a", "on": true}]})", "unknown key \"on\""},
        {R"({"steps": [{"wait": -1}]})", "0 or more"},
        {R"({"steps": [{"rows": "t", "indexes": [-1]}]})", "list of row indexes"},
        {R"({"steps": [{"cancelFiles": false}]})", "to hold true"},
    };
    for (const auto &cs : cases) {
        std::string message;
        try {
            // Both calls are inside the try block since a fault may surface in either, bad JSON
            // while parsing and a wrong argument while validating.
            ScriptedDriver::fromText(cs.script)->validate();
        } catch (const ScriptError &e) {
            message = e.what();
        }
        EXPECT_TRUE(contains(message, cs.message)) << cs.script << "\n  gave: " << message;
    }
}

// A small panel stands in for a host's print dialog, with a button that opens the fax dialog in a
// modal run on top of it. The answer is the code the panel's modal run was stopped with.
TEST_F(DrivenDialogTest, TheHostsPrintDialogTakesItsOwnVerbsAndAScriptEndingThereMeansPrint) {
    auto printDialog = std::make_shared<Panel>();
    printDialog->setTitle("Print");
    auto content = std::make_shared<View>();
    auto faxButton = std::make_shared<Button>();
    faxButton->setIdentifier("faxButton");
    faxButton->setTarget(c);
    faxButton->setAction("createDialog");
    // The button keeps its action as a name, so the class has to offer createDialog under that
    // name before a script clicks it.
    ClassRegistry::shared().define<TestController>("TestController").action("createDialog", &TestController::createDialog);
    content->addSubview(faxButton);
    printDialog->setContentView(content);

    struct Case {
        const char *steps;
        int64_t answer;  // 1 print, 0 cancel, -1 a script error
        const char *message;
    } cases[] = {
        {R"({"print": true})", 1, ""},
        {R"({"cancel": true})", 0, ""},
        {R"()", 1, ""},
        {R"({"click": "faxButton"}, {"click": "sendButton"})", -1,  // the dialog has no recipient: an alert
         "the script ended after 2 steps while alert \"No Sender Specified\" is open"},
        {R"({"click": "faxButton"}, {"print": true})", -1, "expected the print dialog on top; showing window \"Model Fax Setting\""},
        {R"({"click": "faxButton"})", -1, "the script ended after 1 steps while window \"Model Fax Setting\" is open"},
        {R"({"click": "faxButton"}, {"click": "stopButton"})", 1, ""},
    };
    for (const auto &cs : cases) {
        auto driver = ScriptedDriver::fromText(std::string(R"({"steps": [)") + cs.steps + "]}");
        // Host verbs have to be added before validate(), which would otherwise refuse the step as
        // having no verb. Each one stops the modal run with the code that runModalForWindow then
        // returns.
        driver->addHostVerb("print", [](const nlohmann::json &) { Application::shared().stopModalWithCode(1); });
        driver->addHostVerb("cancel", [](const nlohmann::json &) { Application::shared().stopModalWithCode(0); });
        // Tells the driver which window the host verbs belong to; "print" with the fax dialog on
        // top is refused instead of stopping the wrong run.
        driver->setPrintDialogWindow(printDialog);
        // Takes effect when the script ends with the print dialog on top, so an empty script
        // answers 1. Ending under the fax dialog or an alert remains an error.
        driver->setEndOfScriptHandler([] { Application::shared().stopModalWithCode(1); });
        driver->validate();
        Application::shared().setEventSource(driver);
        // Stays -1 when the run throws, which is how the cases expecting a script error tell it
        // from the codes 0 and 1.
        int64_t answer = -1;
        std::string message;
        try {
            answer = Application::shared().runModalForWindow(printDialog);
        } catch (const ScriptError &e) {
            message = e.what();
        }
        EXPECT_EQ(answer, cs.answer) << cs.steps << " " << message;
        EXPECT_TRUE(contains(message, cs.message)) << cs.steps << "\n  gave: " << message;
        EXPECT_TRUE(Application::shared().modalSessions().empty());
        for (auto w : std::vector<std::shared_ptr<Window>>(Application::shared().windows())) w->orderOut();
    }
    // A built-in verb cannot be replaced. That is a mistake in the calling program and not in a
    // script, hence logic_error and not ScriptError.
    EXPECT_THROW(ScriptedDriver::fromText(R"({"steps": []})")->addHostVerb("click", {}), std::logic_error);
}

// The send button, held here as "add", starts disabled and a timer of 1 ms enables it. The click
// can succeed only if the 20 ms wait lets the run loop fire that timer.
TEST_F(DrivenDialogTest, WaitingRunsTheTimersAndThePostedWork) {
    auto add = std::dynamic_pointer_cast<Button>(owner->window->viewWithIdentifier("sendButton"));
    add->setEnabled(false);
    RunLoop::main().scheduleTimer(0.001, false, [add](Timer &) { add->setEnabled(true); });
    // With a recipient present the click sends at once; without one it would raise the "No Sender
    // Specified" alert, which this script does not answer.
    c->recipients->addObject(Value(Dictionary::dictionaryWithValues({{"name", Value("x")}})));
    EXPECT_EQ(drive(R"({"steps": [{"wait": 0.02}, {"click": "sendButton"}]})"), "");
    EXPECT_TRUE(c->sending);
}

}  // namespace
}  // namespace vdz::uitest
