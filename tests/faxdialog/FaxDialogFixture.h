#pragma once
// The fax setting dialog loaded from the plug-in bundle with an owner of the tests' own, run
// through the toolkit with the scripted driver as the user.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "VuruzoDozPDE/Sources/FaxSettingController.h"
#include "platform/bundle/Bundle.h"
#include "platform/ui/ScriptedDriver.h"
#include "platform/ui/Transcript.h"
#include "platform/ui/View.h"
#include "tests/support/TestSupport.h"

namespace vdz::faxdialogtest {

namespace vdzp = com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz;

// Stands where the panel controller stands: the layout's owner, holding the dialog controller.
class DialogOwner {
public:
    virtual ~DialogOwner() = default;
    std::shared_ptr<vdzp::FaxSettingController> detailedFaxSettingContoller;
};

using Recipients = std::vector<std::pair<std::string, std::string>>;

// What the dialog shows at one moment of a run, taken by the script step {"snapshot": NAME}.
struct Snapshot {
    bool panelVisible = false;
    std::string title;
    Recipients rows;  // the recipient table, name and fax number as shown
    std::vector<size_t> selectedRows;
    std::string nameField, numberField;
    bool passwordFieldEmpty = false;
    bool delayedChecked = false;
    bool timeEnabled = false;
    vdz::ui::Date time{};
    std::map<std::string, bool> enabled;  // buttons by id
    int64_t addressFileItems = -1;
    bool sending = false;
};

// Registers the plug-in's dialog classes and the owner above, once.
void registerClasses();
// The bundle the build assembled, in the given language.
std::shared_ptr<vdz::bundle::Bundle> builtBundle(const std::string &language = "en");

class FaxDialog : public ::testing::Test {
protected:
    // A zone with a daylight saving rule, so that a local time is not UTC by accident; no
    // display, so that a help page is never handed to a real viewer; a home of the test's own.
    vdz::test::ScopedEnv tz{"TZ", "Europe/Berlin"};
    vdz::test::ScopedEnv display{"DISPLAY", std::nullopt};
    vdz::test::ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    vdz::test::TempDir home;
    vdz::test::ScopedEnv homeEnv{"HOME", home.path().string()};
    vdz::test::ScopedEnv dataEnv{"XDG_DATA_HOME", (home.path() / "data").string()};
    vdz::test::ScopedEnv configEnv{"XDG_CONFIG_HOME", (home.path() / "config").string()};

    std::shared_ptr<vdz::bundle::Bundle> bundle;
    vdz::test::PPDPtr ppd;
    std::shared_ptr<DialogOwner> owner;
    std::shared_ptr<vdzp::FaxSettingController> controller;
    std::unique_ptr<vdz::ui::Transcript> transcript;
    std::map<std::string, Snapshot> snapshots;

    void SetUp() override;
    void TearDown() override;
    // Loads the layout again (a new controller) with the bundle in the given language.
    void load(const std::string &language);

    // A driver for the steps (the text of a JSON list), with the snapshot verb.
    std::shared_ptr<vdz::ui::ScriptedDriver> driverFor(const std::string &steps);
    // One run of the dialog, the user's part played by the steps; every step must be taken.
    void run(const std::string &steps);

    Snapshot snapshot() const;
    // The destination list in its display order.
    Recipients recipients() const;
    // Puts records straight into the destination list, as the picker would.
    void addRecords(const Recipients &records);
    // The transcript's lines of a kind ("alert", "answer", "help", ...), without the kind.
    std::vector<std::string> lines(const std::string &kind) const;

    template <class T>
    std::shared_ptr<T> control(const std::string &id) const {
        return std::dynamic_pointer_cast<T>(controller->faxSettingPanel->viewWithIdentifier(id));
    }
};

// Alert lines as the transcript writes them.
std::string alertLine(const std::string &message, const std::string &informative, bool withCancel);

}  // namespace vdz::faxdialogtest
