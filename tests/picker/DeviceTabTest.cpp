// The picker's device tab against a real device emulator on loopback: the password typed in
// the fax dialog reaches the device, a refused password and a device that cannot be read are
// told to the user, and device groups add their members.
#include <memory>

#include "platform/ui/Application.h"
#include "platform/ui/Dictionary.h"
#include "platform/ui/ScriptedDriver.h"
#include "tests/picker/PickerFixture.h"

namespace vdz::pickertest {
namespace {

using namespace vdz::ui;

// Plays scripted user steps in the fax dialog and its picker while an emulated device answers.
// startDevice() makes the address book, starts the device on it and writes the connection
// settings, so it has to come before the steps; the fixture holds the device so that it keeps
// running through them. A probe step runs the entry of checks with the same name while the picker
// is open, and after the script the tests look at the recipients and the recorded alerts.
class DeviceTab : public Picker {
protected:
    // A device serving Ada, Cyd, Ben and the group Pair (Ada, Ben) behind the password 1234.
    void startDevice(const std::vector<std::string> &extra = {}) {
        // Group members are given by the persons' places in the list, counted from 1: {1, 3} is
        // Ada and Ben.
        std::string bookPath = library.makeBook(
            "../device.pab", {{person("Ada", "11"), person("Cyd", "33"), person("Ben", "22")}, {group("Pair", {1, 3})}});
        device = std::make_unique<pelmora::test::Device>(library.scratch(), bookPath, "1234", extra);
        // Port and fingerprint are asked of the device object, so the settings can only be written
        // once it exists.
        pelmora::test::writeSettings(library.settings(), "127.0.0.1", device->port(), device->fingerprint());
    }
    std::unique_ptr<pelmora::test::Device> device;
};

TEST_F(DeviceTab, ThePasswordTypedInTheDialogReadsTheDevice) {
    startDevice();
    // Runs twice, after the lookup and again after the search field is emptied, so it also shows
    // that clearing a search brings all rows back.
    checks["read"] = [&] {
        EXPECT_EQ(picker()->password, std::optional<std::string>("1234"));
        // The rows stand in descending order of name, while the book holds the persons as Ada,
        // Cyd, Ben.
        EXPECT_EQ(shown("deviceAddressTableView"),
                  (Recipients{{"Pair", "Group"}, {"Cyd", "33"}, {"Ben", "22"}, {"Ada", "11"}}));
        EXPECT_EQ(picker()->originalDeviceAddressList.listValue().size(), 4u);
        // Device persons carry no company and no note.
        auto cyd = picker()->deviceAddressList->arrangedObjects().at(1).objectValue();
        for (const char *key : {"Id", "name", "phoneNumber"}) EXPECT_TRUE(cyd->hasKey(key)) << key;
        for (const char *key : {"company", "note", "userIDList"}) EXPECT_FALSE(cyd->hasKey(key)) << key;
        // Cyd is the second person of the book but stands in row 1 behind the group, so the Id
        // does not come from the row.
        EXPECT_EQ(cyd->valueForKey("Id"), Value(2));
    };
    // Pair and Ada have an "a" in their names, Cyd and Ben have none.
    checks["search"] = [&] { EXPECT_EQ(shown("deviceAddressTableView"), (Recipients{{"Pair", "Group"}, {"Ada", "11"}})); };
    runSteps(R"([{"type": "passwordTextField", "text": "1234"}, {"click": "lookUpDeviceDataButton"}, {"probe": "read"},
                 {"type": "deviceAddressSearchField", "text": "a"}, {"probe": "search"},
                 {"set": "deviceAddressSearchField", "text": ""}, {"probe": "read"}, {"rows": "deviceAddressTableView", "indexes": [0]}, {"click": "deviceAddButton"},
                 {"click": "saveAddressButton"}, {"click": "startButton"}])");
    // The row added was the group Pair: its members arrive as single recipients and the group
    // itself does not.
    EXPECT_EQ(recipients(), (Recipients{{"Ben", "22"}, {"Ada", "11"}}));
    EXPECT_TRUE(lines("alert").empty());
}

TEST_F(DeviceTab, ARefusedOrMissingPasswordSaysInvalidPassword) {
    startDevice();
    struct Case {
        const char *what;
        const char *typed;  // nullptr: nothing typed, the empty text is handed over
    };
    const Case cases[] = {{"a wrong password", "9999"}, {"no password typed", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new transcript for each case, so that the alerts of the case before are not counted
        // again.
        transcript = std::make_unique<Transcript>(nullptr);
        checks["empty"] = [&] {
            EXPECT_EQ(picker()->password, std::optional<std::string>(c.typed ? c.typed : ""));
            EXPECT_TRUE(shown("deviceAddressTableView").empty());
        };
        // The step brings its own trailing comma, so leaving it out still gives a valid step list.
        std::string type = c.typed ? R"({"type": "passwordTextField", "text": ")" + std::string(c.typed) + R"("}, )" : "";
        runSteps("[" + type + R"({"click": "lookUpDeviceDataButton"},
                 {"answer": "Device Access Failure", "button": "OK"}, {"probe": "empty"},
                 {"click": "saveAddressButton"}, {"click": "stopButton"}])");
        EXPECT_EQ(lines("alert"), (std::vector<std::string>{deviceAlert(true)}));
    }
}

TEST_F(DeviceTab, APasswordThatNeverCameIsNotSentAndSaysInvalidPassword) {
    startDevice();
    // The picker opened directly, as a caller that hands over no password.
    picker()->setBundle(bundle);
    // No password at all is different from the empty text that the dialog hands over when nothing
    // is typed.
    picker()->setPassword(std::nullopt);
    auto driver = ScriptedDriver::fromText(R"({"steps": [{"answer": "Device Access Failure", "button": "OK"},
                                                         {"click": "saveAddressButton"}]})");
    Application::shared().setEventSource(driver);
    // The steps are played inside this call, so the driver must be set before it. The first step
    // already answers the alert: opening on tab 1 reads the device without a click.
    picker()->createDialogWithTabSelection(1);
    // The application object is shared, so the driver is taken out again for whatever runs next.
    Application::shared().setEventSource(nullptr);
    EXPECT_TRUE(driver->finished());
    EXPECT_EQ(lines("alert"), (std::vector<std::string>{deviceAlert(true)}));
}

TEST_F(DeviceTab, ADeviceThatCannotBeReadSaysFailedToRetrieveData) {
    startDevice({"--fault", "not-readable"});
    // The password is the right one, so the failure can only come from the device.
    runSteps(R"([{"type": "passwordTextField", "text": "1234"}, {"click": "lookUpDeviceDataButton"},
                 {"answer": "Device Access Failure", "button": "OK"}, {"click": "saveAddressButton"},
                 {"click": "stopButton"}])");
    // Both kinds of failure are answered under the title "Device Access Failure", so only the
    // recorded alert tells them apart.
    EXPECT_EQ(lines("alert"), (std::vector<std::string>{deviceAlert(false)}));
    EXPECT_TRUE(shown("deviceAddressTableView").empty());
}

TEST_F(DeviceTab, TheDialogHandsOverBundleAddressAndPasswordBeforeEachOpening) {
    startDevice();
    // This address is from a range reserved for documentation and differs from the one in the
    // settings, so the probe can tell that it came from the controller.
    controller->setIPAddress(std::string("192.0.2.7"));
    checks["handed"] = [&] {
        EXPECT_EQ(picker()->bundle, bundle);
        EXPECT_EQ(picker()->printerAddress, std::optional<std::string>("192.0.2.7"));
        EXPECT_EQ(picker()->password, std::optional<std::string>("12"));
    };
    // "12" is not the device's password, which is why an alert has to be answered before the
    // probe.
    runSteps(R"([{"type": "passwordTextField", "text": "12"}, {"click": "lookUpDeviceDataButton"},
                 {"answer": "Device Access Failure", "button": "OK"}, {"probe": "handed"},
                 {"click": "saveAddressButton"}, {"click": "stopButton"}])");
}

}  // namespace
}  // namespace vdz::pickertest
