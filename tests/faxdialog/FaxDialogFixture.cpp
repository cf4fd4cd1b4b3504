/*
 * Loads the fax setting dialog from the built plug-in bundle and lets scripted steps play the
 * user. SetUp registers the classes before load reads the layout, and load leaves the dialog's
 * controller in the fixture, where the other methods use it. A run makes a driver from its steps,
 * installs it as the application's event source for the length of createDialog, and removes it
 * again. Snapshots taken by steps along the way land in a map by name, for the test to examine
 * after the dialog has closed.
 */
#include "tests/faxdialog/FaxDialogFixture.h"

#include <ctime>

#include "VuruzoDozPDE/Sources/AddressInfo.h"
#include "common/BasicPDEView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/LayoutLoader.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"

namespace vdz::faxdialogtest {

using namespace vdz::ui;

void registerClasses() {
    // The initializer of a local static runs once in the process, so the SetUp of later tests does
    // not define the classes again.
    static bool done = [] {
        vdzp::BasicPdeView::registerClass();
        vdzp::registerFaxSettingClasses();
        ClassRegistry::shared()
            .define<DialogOwner>("FaxDialogTestOwner")
            .outlet("detailedFaxSettingContoller", &DialogOwner::detailedFaxSettingContoller);
        return true;
    }();
    (void)done;
}

std::shared_ptr<vdz::bundle::Bundle> builtBundle(const std::string &language) {
    std::string error;
    auto bundle = vdz::bundle::Bundle::open(vdz::test::buildDir() / "VuruzoDoz.plugin", &error);
    // The failure is recorded without ending the test, so the caller has to check for null, as
    // load does.
    if (!bundle) {
        ADD_FAILURE() << "the built bundle does not open: " << error;
        return nullptr;
    }
    bundle->setPreferredLanguages({language});
    return bundle;
}

// For the texts A and B with withCancel true this gives "A" "B" buttons "OK" "Cancel". Quotes
// inside the texts are not escaped.
std::string alertLine(const std::string &message, const std::string &informative, bool withCancel) {
    return "\"" + message + "\" \"" + informative + "\" buttons \"OK\"" + (withCancel ? " \"Cancel\"" : "");
}

void FaxDialog::SetUp() {
    registerClasses();
    ppd = vdz::test::openPPD(vdz::test::sourceDir() / "samples" / "VuruzoDozFax.ppd");
    transcript = std::make_unique<Transcript>(nullptr);
    // Comes last: a fatal failure inside load returns only from load, and GoogleTest then leaves
    // out the test body.
    load("en");
}

// Replaces bundle, owner and controller but keeps the PPD and the transcript, so a test can change
// the language midway. Pointers to the earlier controller's views no longer belong to the current
// dialog.
void FaxDialog::load(const std::string &language) {
    bundle = builtBundle(language);
    ASSERT_TRUE(bundle);
    owner = std::make_shared<DialogOwner>();
    auto loaded = LayoutLoader::loadLayoutNamed_owner(*bundle, "FaxSetting", owner);
    ASSERT_TRUE(loaded) << loaded.error();
    controller = owner->detailedFaxSettingContoller;
    ASSERT_TRUE(controller);
    // As the panel's print check hands them over.
    controller->setBundle(bundle);
    // A bare pointer, so the PPD must outlive the controller; the fixture declares ppd earlier and
    // therefore destroys it later.
    controller->setPPD(ppd.get());
    controller->setIPAddress(std::nullopt);
}

// Needed although run clears the source itself: a test that installs its own driver may leave
// early through a failed assertion.
void FaxDialog::TearDown() { Application::shared().setEventSource(nullptr); }

// The steps are a bare JSON list and are wrapped into an object here. The snapshot verb is added
// before validate, which checks a script that may use it. The verb captures the fixture, so the
// driver must not be run after it is gone; a repeated snapshot name replaces the earlier one.
std::shared_ptr<ScriptedDriver> FaxDialog::driverFor(const std::string &steps) {
    auto driver = ScriptedDriver::fromText("{\"steps\": " + steps + "}");
    driver->addHostVerb(
        "snapshot", [this](const nlohmann::json &step) { snapshots[step["snapshot"].get<std::string>()] = snapshot(); },
        false);
    driver->validate();
    return driver;
}

// The steps must close the dialog themselves, with Start or Stop for example. If the third of five
// steps closes it, the last two are never taken and the finished check fails.
void FaxDialog::run(const std::string &steps) {
    auto driver = driverFor(steps);
    Application::shared().setEventSource(driver);
    controller->createDialog();
    Application::shared().setEventSource(nullptr);
    EXPECT_TRUE(driver->finished()) << "the dialog ended after " << driver->stepsTaken() << " of " << driver->stepCount()
                                    << " steps";
    EXPECT_FALSE(controller->faxSettingPanel->isVisible());
}

Snapshot FaxDialog::snapshot() const {
    Snapshot s;
    s.panelVisible = controller->faxSettingPanel->isVisible();
    s.title = controller->faxSettingPanel->title();
    auto table = control<TableView>("recipientTable");
    for (int64_t row = 0; row < table->numberOfRows(); ++row) {
        // The first column is taken as the name and the second as the number; at() throws if the
        // layout has fewer columns.
        const auto &columns = table->tableColumns();
        s.rows.emplace_back(columns.at(0)->valueAtRow(row).stringValue(), columns.at(1)->valueAtRow(row).stringValue());
    }
    s.selectedRows = table->selectedRowIndexes();
    s.nameField = control<TextField>("addressNameTextField")->stringValue();
    s.numberField = control<TextField>("addressPhoneNumberTextField")->stringValue();
    // Keeps only whether the field is empty, not the password itself.
    s.passwordFieldEmpty = control<TextField>("passwordTextField")->stringValue().empty();
    // A state other than OnState counts as not checked.
    s.delayedChecked = control<Button>("delayedSendCheckbox")->state() == OnState;
    auto picker = control<DatePicker>("delayedTimePicker");
    s.timeEnabled = picker->isEffectivelyEnabled();
    s.time = picker->dateValue();
    for (const char *id : {"addAddressButton", "editAddressButton", "deleteAddressButton", "addToAddressBookButton",
                           "lookUpAddressBookButton", "lookUpDeviceDataButton", "startButton", "stopButton", "helpButton"})
        s.enabled[id] = control<Button>(id)->isEffectivelyEnabled();
    s.addressFileItems = control<PopUpButton>("addressBookFilePopup")->numberOfItems();
    s.sending = controller->isSending();
    return s;
}

// A missing name or number reads "(null)", which tells it apart from an empty one. An entry of
// another type records a failure and is left out, so the result may be shorter than the list.
Recipients FaxDialog::recipients() const {
    Recipients out;
    for (const auto &entry : controller->addressArrayController->arrangedObjects()) {
        auto record = entry.objectAs<vdzp::AddressInformation>();
        EXPECT_TRUE(record);
        if (record) out.emplace_back(record->name().value_or("(null)"), record->phoneNumber().value_or("(null)"));
    }
    return out;
}

// Goes around the text fields and the Add button, so nothing those do applies. Each record is
// filled before it is added, so the list receives it complete.
void FaxDialog::addRecords(const Recipients &records) {
    for (const auto &[name, number] : records) {
        auto record = std::make_shared<vdzp::AddressInformation>();
        record->setName(name);
        record->setPhoneNumber(number);
        controller->addressArrayController->addObject(Value(record));
    }
}

std::vector<std::string> FaxDialog::lines(const std::string &kind) const {
    std::vector<std::string> out;
    // The space belongs to the match, so a kind does not match a longer word that begins with it.
    // For "alert", six characters are cut off and the line starts at its first quote. A kind may
    // itself contain a space, as "window opened" does.
    for (const auto &line : transcript->lines())
        if (line.rfind(kind + " ", 0) == 0) out.push_back(line.substr(kind.size() + 1));
    return out;
}

}  // namespace vdz::faxdialogtest
