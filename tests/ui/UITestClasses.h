#pragma once
// Classes of the toolkit tests, registered the way the plug-in registers its own.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/BasicPDEView.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Dictionary.h"
#include "platform/ui/Formatter.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/Panel.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/SearchField.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "tests/support/TestSupport.h"

namespace vdz::uitest {

using namespace vdz::ui;

class TestPdeView : public com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::BasicPdeView {};

class CustomButton : public Button {};

// A formatter that takes digits only, and answers what it was asked.
class DigitsOnly : public Formatter {
public:
    bool isPartialStringValid_newEditingString_errorDescription(const std::string &partial, std::optional<std::string> *,
                                                                std::optional<std::string> *error) override;
    bool getObjectValue_forString_errorDescription(std::any *, const std::string &, std::optional<std::string> *) override {
        return true;
    }
    std::optional<std::string> stringForObjectValue(const std::any &) override { return std::nullopt; }
    std::vector<std::string> asked;
};

// A dialog controller in the shape of the fax dialog's: a recipient list of at most three,
// alerts, a nested panel, the file chooser, a tab delegate.
class TestController : public Object, public TabViewDelegate {
public:
    std::shared_ptr<Panel> panel, nestedPanel;
    std::shared_ptr<ArrayController> recipients;
    std::shared_ptr<TestPdeView> view;
    std::string name, number, password;
    int64_t delayed = 0;
    Date time{};
    bool sending = false;
    int awakeCount = 0;
    int selectionChanges = 0;
    std::vector<std::string> events;
    std::vector<std::string> chosenFiles;

    bool canAdd() const { return !number.empty(); }
    bool isDelayed() const { return delayed != 0; }

    void createDialog();
    void add(const std::shared_ptr<Object> &sender);
    void start(const std::shared_ptr<Object> &sender);
    void stop(const std::shared_ptr<Object> &sender);
    void openMore(const std::shared_ptr<Object> &sender);
    void closeMore(const std::shared_ptr<Object> &sender);
    void chooseFiles(const std::shared_ptr<Object> &sender);
    void popupChanged(std::shared_ptr<Control> sender);
    void search(std::shared_ptr<SearchField> sender);
    void tableDoubleClicked(std::shared_ptr<TableView> sender);

    void awakeFromNib() override;
    void observeValueForKeyPath_ofObject_change_context(const std::string &keyPath, Object *object,
                                                        const KeyValueChange &change, void *context) override;
    bool tabView_shouldSelectTabViewItem(const std::shared_ptr<TabView> &, const std::shared_ptr<TabViewItem> &) override;
    void tabView_willSelectTabViewItem(const std::shared_ptr<TabView> &, const std::shared_ptr<TabViewItem> &) override;
    void tabView_didSelectTabViewItem(const std::shared_ptr<TabView> &, const std::shared_ptr<TabViewItem> &) override;
    bool refuseTabs = false;
};

// A layout owner that is not a toolkit object (the panel controller is not one either).
class TestOwner {
public:
    virtual ~TestOwner() = default;
    std::shared_ptr<TestController> controller;
    std::shared_ptr<Panel> window;
    std::shared_ptr<Object> extra;
    int pokes = 0;
    void poke() { ++pokes; }
};

// Registers the classes above once.
void registerTestClasses();

// The test bundle under tests/ui/fixtures, in English.
std::shared_ptr<vdz::bundle::Bundle> testBundle();
std::filesystem::path uiFixture(const std::string &relative);

// The layout with every kind of control, loaded with a TestOwner; the test bundle and PPD.
class AllControlsTest : public ::testing::Test {
protected:
    void SetUp() override;
    std::shared_ptr<vdz::bundle::Bundle> bundle;
    vdz::test::PPDPtr ppd;
    std::shared_ptr<TestOwner> owner;
};

// Records each announcement of the list's keys, before ("will") and after ("did") the change.
struct Announcements {
    std::vector<std::string> events;
    std::vector<std::shared_ptr<Observation>> handles;
    explicit Announcements(ArrayController &list) {
        for (const char *k : {"content", "arrangedObjects", "selectionIndexes", "selectionIndex", "selectedObjects",
                              "canRemove"})
            handles.push_back(list.observeKeyPath(
                k,
                [this, key = std::string(k)](const KeyValueChange &c) {
                    events.push_back((c.isPrior ? "will " : "did ") + key);
                },
                KeyValueObservingOptionPrior));
    }
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

}  // namespace vdz::uitest
