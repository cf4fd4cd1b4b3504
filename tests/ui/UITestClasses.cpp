/*
 * Gives the toolkit tests a formatter, a dialog controller and a fixture that leave traces of what
 * the toolkit asked of them. The fixture registers the classes by name, then opens the bundle and
 * the PPD, and loads the layout with a fresh owner. Control actions and delegate calls arrive at
 * the controller, which notes them in its event list, counters and flags for a test to read. Its
 * modal methods work in pairs: one enters a modal run, and another hides the panel and stops that
 * run.
 */
#include "tests/ui/UITestClasses.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/bundle/Bundle.h"
#include "platform/ui/LayoutLoader.h"

namespace vdz::uitest {

// The text is recorded before it is judged, so rejected input shows up in asked too. Empty text
// passes, because no character falls outside the digits; "12a" fails at index 2.
bool DigitsOnly::isPartialStringValid_newEditingString_errorDescription(const std::string &partial,
                                                                        std::optional<std::string> *,
                                                                        std::optional<std::string> *error) {
    asked.push_back(partial);
    if (partial.find_first_not_of("0123456789") == std::string::npos) return true;
    if (error) *error = "digits only";
    return false;
}

// Does not return until the modal run ends, which start and stop bring about.
void TestController::createDialog() { Application::shared().runModalForWindow(panel); }

// The limit is checked first, so with three rows present the duplicate question is not reached. A
// row is a duplicate only if both name and number match; the same number under another name is
// added without asking.
void TestController::add(const std::shared_ptr<Object> &) {
    if (recipients->count() >= 3) {
        Alert::alertWithMessageText_defaultButton_alternateButton_otherButton_informativeText("No More Destination", "OK",
                                                                                             std::nullopt, std::nullopt, "")
            ->runModal();
        return;
    }
    for (const auto &r : recipients->arrangedObjects()) {
        auto row = r.objectAs<Dictionary>();
        if (row->objectForKey("name").stringValue() == name && row->objectForKey("phoneNumber").stringValue() == number) {
            auto alert = Alert::alertWithMessageText_defaultButton_alternateButton_otherButton_informativeText(
                "Duplicated Address Found", "OK", "Cancel", std::nullopt, "Add the same address to destinations?");
            // Any answer but the default button leaves the list and the typed fields as they were.
            if (alert->runModal() != AlertDefaultReturn) return;
            // One confirmation is enough: later matching rows are not asked about, and the new row
            // is added below.
            break;
        }
    }
    recipients->addObject(Value(Dictionary::dictionaryWithValues({{"name", Value(name)}, {"phoneNumber", Value(number)}})));
    // Set by key rather than by plain assignment, so that the change goes through the key-value
    // machinery the bindings watch. Once number is empty, canAdd, registered as dependent on it,
    // is false again.
    setValue_forKey(Value(""), "name");
    setValue_forKey(Value(""), "number");
}

// With no recipients the alert is shown and the dialog stays open, with sending unchanged.
// Otherwise the list is kept, unlike in stop, which empties it.
void TestController::start(const std::shared_ptr<Object> &) {
    if (recipients->count() == 0) {
        Alert::alertWithMessageText_defaultButton_alternateButton_otherButton_informativeText("No Sender Specified", "OK",
                                                                                             std::nullopt, std::nullopt, "")
            ->runModal();
        return;
    }
    panel->orderOut();
    Application::shared().stopModal();
    sending = true;
}

void TestController::stop(const std::shared_ptr<Object> &) {
    recipients->removeAllObjects();
    panel->orderOut();
    Application::shared().stopModal();
    sending = false;
}

void TestController::openMore(const std::shared_ptr<Object> &) {
    events.push_back("more opened");
    // Blocks until closeMore stops the nested run, so whatever is recorded meanwhile lands between
    // the "opened" and "closed" events.
    Application::shared().runModalForWindow(nestedPanel);
    events.push_back("more closed");
}

void TestController::closeMore(const std::shared_ptr<Object> &) {
    nestedPanel->orderOut();
    Application::shared().stopModal();
}

void TestController::chooseFiles(const std::shared_ptr<Object> &) {
    auto chooser = OpenPanel::openPanel();
    chooser->setCanChooseFiles(true);
    chooser->setCanChooseDirectories(false);
    chooser->setAllowsMultipleSelection(true);
    chooser->setDirectoryURL("/tmp");
    // Cancelling keeps the files of an earlier choice and leaves only an event.
    if (chooser->runModal() == ModalResponseOK) chosenFiles = chooser->URLs();
    else events.push_back("files cancelled");
}

void TestController::popupChanged(std::shared_ptr<Control> sender) {
    // The cast yields null for a control that is not a pop-up, and its identifier is recorded
    // instead.
    auto popup = std::dynamic_pointer_cast<PopUpButton>(sender);
    events.push_back(popup ? "popup " + popup->titleOfSelectedItem() : "sender " + sender->identifier());
}

void TestController::search(std::shared_ptr<SearchField> sender) { events.push_back("search " + sender->stringValue()); }

void TestController::tableDoubleClicked(std::shared_ptr<TableView> sender) {
    events.push_back("double " + std::to_string(sender->clickedRow()));
}

// Needs recipients to be connected already, and the controller to be owned by a shared_ptr, or
// shared_from_this throws. Each call adds an observer, so a second one would register it again.
void TestController::awakeFromNib() {
    ++awakeCount;
    recipients->addObserver_forKeyPath_options_context(shared_from_this(), "selectedObjects", KeyValueObservingOptionNew,
                                                       nullptr);
}

void TestController::observeValueForKeyPath_ofObject_change_context(const std::string &keyPath, Object *, const KeyValueChange &,
                                                                    void *) {
    if (keyPath == "selectedObjects") ++selectionChanges;
}

// Recorded before the answer, so a refused switch still leaves its "should" entry.
bool TestController::tabView_shouldSelectTabViewItem(const std::shared_ptr<TabView> &tabs, const std::shared_ptr<TabViewItem> &item) {
    events.push_back("should " + std::to_string(tabs->indexOfTabViewItem(item)));
    return !refuseTabs;
}

// The selected index is read during the call: with tab 0 still selected and tab 1 coming, the
// entry is "will 1 from 0".
void TestController::tabView_willSelectTabViewItem(const std::shared_ptr<TabView> &tabs, const std::shared_ptr<TabViewItem> &item) {
    events.push_back("will " + std::to_string(tabs->indexOfTabViewItem(item)) + " from " +
                     std::to_string(tabs->indexOfSelectedTabViewItem()));
}

// Reads the index from the tab view, not from the item passed in, so the entry shows what is
// really selected.
void TestController::tabView_didSelectTabViewItem(const std::shared_ptr<TabView> &tabs, const std::shared_ptr<TabViewItem> &) {
    events.push_back("did " + std::to_string(tabs->indexOfSelectedTabViewItem()));
}

void registerTestClasses() {
    // The initializer of a function-local static runs on the first call only, so every fixture may
    // call this without defining the classes twice.
    static bool done = [] {
        com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::BasicPdeView::registerClass();
        auto &r = ClassRegistry::shared();
        r.define<TestPdeView, com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::BasicPdeView>("TestPdeView");
        r.define<CustomButton, Button>("CustomButton");
        using C = TestController;
        // canAdd and isDelayed are computed and have no setter; the dependencies tie them to
        // number and delayed, whose changes alter their results.
        r.define<C>("TestController")
            .property("name", &C::name)
            .property("number", &C::number)
            .property("password", &C::password)
            .property("delayed", &C::delayed)
            .property("time", &C::time)
            .property("canAdd", &C::canAdd)
            .property("isDelayed", &C::isDelayed)
            .dependency("canAdd", {"number"})
            .dependency("isDelayed", {"delayed"})
            .outlet("panel", &C::panel)
            .outlet("nestedPanel", &C::nestedPanel)
            .outlet("recipients", &C::recipients)
            .outlet("view", &C::view)
            .action("add:", &C::add)
            .action("start:", &C::start)
            .action("stop:", &C::stop)
            .action("openMore:", &C::openMore)
            .action("closeMore:", &C::closeMore)
            .action("chooseFiles:", &C::chooseFiles)
            .action("popupChanged:", &C::popupChanged)
            .action("search:", &C::search)
            .action("tableDoubleClicked:", &C::tableDoubleClicked);
        r.define<TestOwner>("TestOwner")
            .outlet("controller", &TestOwner::controller)
            .outlet("window", &TestOwner::window)
            .outlet("extra", &TestOwner::extra)
            .action("poke", &TestOwner::poke);
        // A new formatter is made on each call of the factory, so instances do not share their
        // asked lists.
        r.defineFormatter("DigitsOnly", [] { return std::make_shared<DigitsOnly>(); });
        return true;
    }();
    (void)done;
}

std::filesystem::path uiFixture(const std::string &relative) {
    const char *source = std::getenv("VDZ_SOURCE_DIR");
    // Without the variable the path is relative to the working directory, as in
    // ./tests/ui/fixtures/UITest.plugin.
    return std::filesystem::path(source ? source : ".") / "tests" / "ui" / "fixtures" / relative;
}

std::shared_ptr<vdz::bundle::Bundle> testBundle() {
    std::string error;
    auto bundle = vdz::bundle::Bundle::open(uiFixture("UITest.plugin"), &error);
    if (!bundle) {
        // Fatal assertions need a void function, so the failure is recorded here and null
        // returned; callers must check for it.
        ADD_FAILURE() << "the test bundle does not open: " << error;
        return nullptr;
    }
    // Fixes the language, so expected texts do not depend on the machine's settings. A test may
    // set another afterwards.
    bundle->setPreferredLanguages({"en"});
    return bundle;
}

// The classes must be registered before the layout that uses them is loaded, and the owner must
// exist for its outlets to be filled. A failed assertion here keeps the test body from running.
void AllControlsTest::SetUp() {
    registerTestClasses();
    bundle = testBundle();
    ASSERT_TRUE(bundle);
    ppd = vdz::test::openPPD(uiFixture("fax-test.ppd"));
    ASSERT_TRUE(ppd);
    owner = std::make_shared<TestOwner>();
    auto loaded = LayoutLoader::loadLayoutNamed_owner(*bundle, "AllControls", owner);
    ASSERT_TRUE(loaded) << loaded.error();
}

}  // namespace vdz::uitest
