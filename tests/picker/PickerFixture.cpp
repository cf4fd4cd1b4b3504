/*
 * Runs the fax dialog from JSON steps and reads back what its picker shows. A run parses the
 * steps, ties the probe verb to the test's map of checks, makes the driver the application's event
 * source and then creates the dialog, which plays the steps before it returns; a probe therefore
 * sees the dialog in mid-run. Views are found by identifier in the picker's panels, and the table
 * reader turns to the fax dialog's own panel after them. The free functions build book data, read
 * a book file back through the C interface and compose the alert lines that tests compare.
 */
#include "tests/picker/PickerFixture.h"

#include "pelmora/Pelmora.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScriptedDriver.h"
#include "platform/ui/TableColumn.h"

namespace vdz::pickertest {

using namespace vdz::ui;

pelmora::Person person(const std::string &name, const std::string &fax, const std::string &company,
                       const std::string &note) {
    return pelmora::test::person(name, fax, company, note);
}

pelmora::Group group(const std::string &name, std::vector<uint16_t> positions) {
    pelmora::Group g;
    g.name = name;
    g.members = std::move(positions);
    return g;
}

std::vector<StoredEntry> readBook(const std::string &path) {
    std::vector<StoredEntry> out;
    PELMData *handle = PELMData_Create();
    // A failed read is recorded as a test failure but does not return, so the handle is still
    // deleted at the end and the caller gets whatever entries the handle holds.
    EXPECT_EQ(PelmGADFile_Read(path.c_str(), handle, 0), PELM_OK) << path;
    for (int32_t i = 0; i < PELMData_GetCount_MyFax(handle); ++i) {
        // Declared inside the loop and zeroed, so no field can carry over from the entry before.
        PELMMyFaxRecord r{};
        EXPECT_EQ(PELMData_GetAt_MyFax(handle, i, &r), PELM_OK);
        StoredEntry e;
        e.name = pelmora::test::fieldText(r.name);
        e.fax = pelmora::test::fieldText(r.faxNumber);
        e.company = pelmora::test::fieldText(r.company);
        e.note = pelmora::test::fieldText(r.note);
        e.written = pelmora::test::i64Of(r.timeWritten);
        e.restZero = pelmora::test::allZero(r.reserved1) && pelmora::test::allZero(r.reserved2);
        out.push_back(e);
    }
    PELMData_Delete(handle);
    return out;
}

std::string alert(const std::string &message, const std::string &informative, bool withCancel) {
    return faxdialogtest::alertLine(message, informative, withCancel);
}

std::string deviceAlert(bool password) {
    // The doubled backslashes put a backslash and an n into the text instead of line breaks, since
    // the transcript writes the alert on one line.
    return alert("Device Access Failure",
                 password ? "Invalid Password\\n\\nType the password of the fax device into the Password field of the fax dialog "
                            "and try again."
                          : "Failed to retrieve data\\n\\nCheck that the fax device is switched on and connected, and that its "
                            "address is set up in the Address Book Editor (Fax Device...), then try again.");
}

std::string noDeviceAlert() {
    return alert("Device Access Failure",
                 "No fax device is set up for this printer\\n\\nAn administrator makes the printer's queue with "
                 "vuruzodoz-setup ADDRESS:PORT, which names its device; or set up the device for your address book in "
                 "the Address Book Editor (Fax Device...) or with pelmora-abook device setup ADDRESS:PORT.");
}

void Picker::SetUp() {
    FaxDialog::SetUp();
    // The base set-up has to come first because picker() reads the controller. A failed assertion
    // here keeps the test body from running, which matters because the other methods use picker()
    // without a null check.
    ASSERT_TRUE(picker());
}

void Picker::runSteps(const std::string &steps) {
    auto driver = ScriptedDriver::fromText("{\"steps\": " + steps + "}");
    driver->addHostVerb(
        "probe",
        [this](const nlohmann::json &step) {
            // The name is looked up when the step runs, so a test may fill or replace its checks
            // at any time before that step.
            auto found = checks.find(step["probe"].get<std::string>());
            // Leaves just this callback when the name is unknown: the test fails, the remaining
            // steps still run, and the end iterator is not dereferenced below.
            ASSERT_NE(found, checks.end()) << step.dump();
            found->second();
        },
        false);
    driver->validate();
    Application::shared().setEventSource(driver);
    controller->createDialog();
    // Takes the finished driver out again, so that a test can call runSteps several times with a
    // new driver for each run.
    Application::shared().setEventSource(nullptr);
    // Without this a dialog that closed early would pass unnoticed, together with the probes it
    // never reached.
    EXPECT_TRUE(driver->finished()) << "the run ended after " << driver->stepsTaken() << " of " << driver->stepCount()
                                    << " steps";
    // A script has to close the picker itself, with Save or Cancel, before it ends the fax dialog.
    EXPECT_FALSE(picker()->addressBookSettingPanel->isVisible());
}

std::shared_ptr<View> Picker::pickerView(const std::string &id) const {
    for (const auto &panel : {picker()->addressBookSettingPanel, picker()->userPropertyPanel, picker()->groupPropertyPanel})
        if (auto view = panel->viewWithIdentifier(id)) return view;
    return nullptr;
}

Recipients Picker::shown(const std::string &tableId) const {
    Recipients out;
    auto table = std::dynamic_pointer_cast<TableView>(pickerView(tableId));
    // The picker's panels are searched first, so an identifier found there wins over the same one
    // in the fax dialog.
    if (!table) table = std::dynamic_pointer_cast<TableView>(controller->faxSettingPanel->viewWithIdentifier(tableId));
    EXPECT_TRUE(table) << tableId;
    if (!table) return out;
    for (int64_t row = 0; row < table->numberOfRows(); ++row) {
        const auto &columns = table->tableColumns();
        // Column 0 is the name and column 1 the number; at() throws if a table has fewer than two
        // columns.
        out.emplace_back(columns.at(0)->valueAtRow(row).stringValue(), columns.at(1)->valueAtRow(row).stringValue());
    }
    return out;
}

bool Picker::enabled(const std::string &buttonId) const {
    auto button = std::dynamic_pointer_cast<Button>(pickerView(buttonId));
    EXPECT_TRUE(button) << buttonId;
    // A missing button counts as disabled, but the expectation above has already failed the test,
    // so a check for a disabled button cannot pass on a misspelt identifier.
    return button && button->isEffectivelyEnabled();
}

std::string Picker::book(const std::string &name, const pelmora::AddressBook &content) {
    return library.makeBook(name + ".pab", content);
}

}  // namespace vdz::pickertest
