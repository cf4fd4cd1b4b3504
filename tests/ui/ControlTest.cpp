// Controls as the user and the program change them: formatters, popups, tables, tabs, check
// boxes, the time picker, and the view tree.
#include <gtest/gtest.h>

#include "common/InputStringChecker.h"
#include "platform/ui/Box.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/ModelListener.h"
#include "platform/ui/SecureTextField.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/ui/UITestClasses.h"

namespace vdz::uitest {
namespace {

using com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::InputStringChecker;
using com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::kPasswordAcceptableRange;
using com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::kPhoneNumberAcceptableRange;

// Fixture for tests that build their controls by hand, so each one starts without a layout and
// holds only the objects its own body creates.
class ControlTest : public ::testing::Test {
protected:
    // Runs before every test body, so the test classes are registered before any controller is
    // created or bound by key path.
    void SetUp() override { registerTestClasses(); }
};

// An edit passes through the formatter first and only then through the value binding. After the
// refusal of "12a", both the field and the controller's number must still read "12", the last
// accepted text.
TEST_F(ControlTest, ARejectedEditNeverReachesTheFieldOrItsModel) {
    auto c = std::make_shared<TestController>();
    auto field = std::make_shared<TextField>();
    auto digits = std::make_shared<DigitsOnly>();
    field->setFormatter(digits);
    field->bind_toObject_withKeyPath("value", c, "number");
    // userEdit takes the complete text as it would stand after the edit, not the character typed,
    // and returns whether the edit was taken.
    EXPECT_TRUE(field->userEdit("1"));
    EXPECT_TRUE(field->userEdit("12"));
    EXPECT_FALSE(field->userEdit("12a"));
    EXPECT_EQ(field->stringValue(), "12");
    EXPECT_EQ(c->number, "12");
    // The formatter sees the whole text the edit would leave.
    EXPECT_EQ(digits->asked, (std::vector<std::string>{"1", "12", "12a"}));
}

TEST_F(ControlTest, TheInputCheckerHoldsAPasswordFieldToFourDigits) {
    auto field = std::make_shared<SecureTextField>();
    auto checker = std::make_shared<InputStringChecker>();
    checker->setMaxLength(4);
    checker->setAcceptableCodeRange(kPasswordAcceptableRange);
    field->setFormatter(checker);
    // Each proposal is built from what the field holds now, so a refused character leaves no trace
    // in the next one. "12" is taken, "12x" refused, "123" and "1234" taken; then "12345" and
    // "12346" are both refused because they exceed four characters.
    for (char ch : std::string("12x3456")) field->userEdit(field->stringValue() + ch);
    EXPECT_EQ(field->stringValue(), "1234");
    EXPECT_TRUE(field->isSecure());
}

// A number the program put into the field (from an address book, with a space the field's
// characters do not include) stays editable: removing is always taken, and an edit is judged by
// what it adds.
TEST_F(ControlTest, AnEditIsJudgedByWhatItAddsNotByWhatTheFieldHeld) {
    // held is put in by the program, proposed is the whole text after the user's edit. When taken
    // is false the field must still show held, so a refusal may not trim or clean the old text.
    struct Case {
        const char *held, *proposed;
        bool taken;
    } cases[] = {
        {"087 7288614", "087 728861", true},    // Backspace
        {"087 7288614", "087 7288614", false},  // nothing changes
        {"087 7288614", "7288614", true},       // a selection cut
        {"087 7288614", "087 72886145", true},  // a digit typed at the end
        {"087 7288614", "0877288614", true},    // the space taken out
        {"087 7288614", "087-7288614", true},   // the space replaced by what the field takes
        {"087 7288614", "087  7288614", false}, // another space
        {"087 7288614", "+49 87 7288614", false},
        {"087 7288614", "087 7288614é", false},
        // Within the maximum of 50 units; a longer text may only get shorter or stay as long.
        {"1 345678901234567890123456789012345678901234567890", "1 34567890123456789012345678901234567890123456789", true},
        {"1 345678901234567890123456789012345678901234567890", "1 3456789012345678901234567890123456789012345678900", false},
        {"1 345678901234567890123456789012345678901234567890", "1-345678901234567890123456789012345678901234567890", true},
        {"12345678901234567890123456789012345678901234567890", "123456789012345678901234567890123456789012345678901", false},
    };
    auto checker = std::make_shared<InputStringChecker>();
    // The last four cases turn on this limit. From 50 characters, dropping one (49) or swapping
    // the space for a hyphen (still 50) is taken, while one more digit (51) is refused even though
    // the digit itself is acceptable.
    checker->setMaxLength(50);
    checker->setAcceptableCodeRange(kPhoneNumberAcceptableRange);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.held) + " -> " + c.proposed);
        // A new field for each case, so no text carries over; the checker is shared by all of
        // them.
        auto field = std::make_shared<TextField>();
        field->setFormatter(checker);
        // Setting the text from the program is not filtered, although the formatter is already in
        // place. That is how a number with a space gets into the field at all.
        field->setStringValue(c.held);
        EXPECT_EQ(field->userEdit(c.proposed), c.taken);
        EXPECT_EQ(field->stringValue(), c.taken ? c.proposed : c.held);
    }
    // Any formatter: an edit that only removes is not even asked about.
    auto field = std::make_shared<TextField>();
    // Of the three edits below, "12a4" to "124" and "124" to "1" only take characters away, so the
    // formatter is not consulted. "1x" adds one, and is therefore the single entry in asked.
    auto digits = std::make_shared<DigitsOnly>();
    field->setStringValue("12a4");
    field->setFormatter(digits);
    EXPECT_TRUE(field->userEdit("124"));
    EXPECT_TRUE(field->userEdit("1"));
    EXPECT_FALSE(field->userEdit("1x"));
    EXPECT_EQ(digits->asked, (std::vector<std::string>{"1x"}));
}

// A formatter that refuses a text but supplies a corrected one: it returns false and writes the
// digits alone to newString. The field then has to use that replacement instead of dropping the
// edit.
class Replacing : public DigitsOnly {
public:
    bool isPartialStringValid_newEditingString_errorDescription(const std::string &partial, std::optional<std::string> *newString,
                                                                std::optional<std::string> *) override {
        // For "1-2" this collects "12", which differs from the input and is offered instead. A
        // text without any digit yields an empty replacement.
        std::string digitsOnly;
        for (char c : partial)
            if (c >= '0' && c <= '9') digitsOnly += c;
        // Text of digits only, including the empty text, is accepted as it is and newString stays
        // untouched.
        if (digitsOnly == partial) return true;
        *newString = digitsOnly;
        return false;
    }
};

TEST_F(ControlTest, AFormatterMayOfferItsOwnTextInsteadAndLabelsTakeNoEdits) {
    auto field = std::make_shared<TextField>();
    field->setFormatter(std::make_shared<Replacing>());
    // The edit counts as taken even though the formatter returned false, because its replacement
    // text went into the field.
    EXPECT_TRUE(field->userEdit("1-2"));
    EXPECT_EQ(field->stringValue(), "12");

    auto label = TextField::labelWithString("Name");
    EXPECT_FALSE(label->userEdit("x"));
    auto disabled = std::make_shared<TextField>();
    disabled->setEnabled(false);
    EXPECT_FALSE(disabled->userEdit("x"));
    // The inner field is never disabled itself. Disabling the box around it is enough to refuse
    // the edit, so the enabled state of the ancestors counts too.
    auto box = std::make_shared<Box>();
    auto inside = std::make_shared<TextField>();
    box->addSubview(inside);
    box->setEnabled(false);
    EXPECT_FALSE(inside->userEdit("x"));
    EXPECT_EQ(inside->stringValue(), "");
}

TEST_F(ControlTest, PopupItemsAreFoundByTitleAndCarryRepresentedObjects) {
    auto popup = std::make_shared<PopUpButton>();
    // An index of -1 stands for no selection, as in an empty popup.
    EXPECT_EQ(popup->indexOfSelectedItem(), -1);
    popup->addItemsWithTitles({"Standard", "Fine", "Super Fine"});
    EXPECT_EQ(popup->indexOfSelectedItem(), 0);  // the first item added is selected
    popup->itemWithTitle("Fine")->setRepresentedObject(Value("Fine"));
    popup->selectItemWithTitle("Fine");
    EXPECT_EQ(popup->selectedItem()->representedObject(), Value("Fine"));
    // The old "Standard" at index 0 is removed and the new one appended. The selection follows its
    // item, not its position: "Fine" moves from index 1 to 0 and stays selected.
    popup->addItemWithTitle("Standard");  // titles are unique: the earlier one goes
    EXPECT_EQ(popup->itemTitles(), (std::vector<std::string>{"Fine", "Super Fine", "Standard"}));
    EXPECT_EQ(popup->titleOfSelectedItem(), "Fine");
    // An unknown title clears the selection instead of leaving the previous item selected.
    popup->selectItemWithTitle("Nothing");
    EXPECT_EQ(popup->indexOfSelectedItem(), -1);
    popup->removeAllItems();
    EXPECT_EQ(popup->numberOfItems(), 0);
    EXPECT_EQ(popup->indexOfSelectedItem(), -1);
}

TEST_F(ControlTest, APopupPickSendsTheActionAndFollowsAFileListBothWays) {
    auto c = std::make_shared<TestController>();
    auto files = std::make_shared<ArrayController>();
    for (const char *n : {"alpha", "beta", "gamma"})
        files->addObject(Value(Dictionary::dictionaryWithValues({{"name", Value(n)}, {"path", Value(std::string("/d/") + n)}})));
    files->setSelectionIndex(0);
    auto popup = std::make_shared<PopUpButton>();
    // The three bindings divide the work: content gives each item its represented object,
    // contentValues gives the title shown, and selectedIndex keeps the popup and the array
    // controller on the same row.
    popup->bind_toObject_withKeyPath("content", files, "arrangedObjects");
    popup->bind_toObject_withKeyPath("contentValues", files, "arrangedObjects.name");
    popup->bind_toObject_withKeyPath("selectedIndex", files, "selectionIndex");
    popup->setTarget(c);
    popup->setAction("popupChanged:");
    EXPECT_EQ(popup->itemTitles(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(popup->indexOfSelectedItem(), 0);

    EXPECT_TRUE(popup->userSelectItemAtIndex(2));
    EXPECT_EQ(files->selectionIndex(), 2);
    // One event only: filling the popup and setting its selection through the bindings sent no
    // action, just the user's pick did.
    EXPECT_EQ(c->events, (std::vector<std::string>{"popup gamma"}));
    // The item carries the whole row dictionary, so the path can be reached although only the name
    // is shown.
    EXPECT_EQ(popup->selectedItem()->representedObject().objectAs<Dictionary>()->objectForKey("path"), Value("/d/gamma"));

    files->removeAllObjects();
    EXPECT_EQ(popup->numberOfItems(), 0);
    popup->setEnabled(false);
    EXPECT_FALSE(popup->userSelectItemAtIndex(0));
}

TEST_F(ControlTest, TableRowsSelectionClickedRowAndDoubleAction) {
    auto c = std::make_shared<TestController>();
    auto list = std::make_shared<ArrayController>();
    // Descending and without regard to case, so the rows are cid, Bob, ann. A comparison by
    // character code would put the lower-case "ann" before "Bob", and row 2 would not be "#ann".
    list->setSortDescriptors({SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("name", false)});
    for (const char *n : {"ann", "Bob", "cid"})
        list->addObject(Value(Dictionary::dictionaryWithValues({{"name", Value(n)}, {"phoneNumber", Value(std::string("#") + n)}})));
    auto table = std::make_shared<TableView>();
    // The two columns get their cells in different ways: this one reads its key from the row
    // objects of the table's content, the other has its own binding to a key path of the list.
    auto nameColumn = std::make_shared<TableColumn>("name");
    nameColumn->setKey("name");
    auto numberColumn = std::make_shared<TableColumn>("number");
    table->addTableColumn(nameColumn);
    table->addTableColumn(numberColumn);
    numberColumn->bind_toObject_withKeyPath("value", list, "arrangedObjects.phoneNumber");
    table->bind_toObject_withKeyPath("content", list, "arrangedObjects");
    table->bind_toObject_withKeyPath("selectionIndexes", list, "selectionIndexes");
    table->setTarget(c);
    table->setDoubleAction("tableDoubleClicked:");

    ASSERT_EQ(table->numberOfRows(), 3);
    EXPECT_EQ(nameColumn->valueAtRow(0), Value("cid"));
    EXPECT_EQ(numberColumn->valueAtRow(2), Value("#ann"));

    EXPECT_FALSE(table->userSelectRows({0, 2}));  // one row at a time
    table->setAllowsMultipleSelection(true);
    EXPECT_TRUE(table->userSelectRows({0, 2}));
    EXPECT_EQ(list->selectedObjects().size(), 2u);
    // Three rows have the indexes 0 to 2, so 3 is refused even with multiple selection allowed.
    EXPECT_FALSE(table->userSelectRows({3}));
    list->setSelectionIndexes({1});  // the model's selection reaches the table
    EXPECT_EQ(table->selectedRowIndexes(), (std::vector<size_t>{1}));

    EXPECT_TRUE(table->userDoubleClickRow(-1));  // the header: no row, the selection stays
    EXPECT_EQ(table->clickedRow(), -1);
    EXPECT_EQ(list->selectionIndexes(), (std::vector<size_t>{1}));
    // On a real row the double click selects it first, replacing the selection of row 1, and also
    // sends the double action.
    EXPECT_TRUE(table->userDoubleClickRow(2));
    EXPECT_EQ(list->selectionIndexes(), (std::vector<size_t>{2}));
    EXPECT_EQ(c->events, (std::vector<std::string>{"double -1", "double 2"}));
    EXPECT_FALSE(table->userDoubleClickRow(3));

    // A row's changed field is shown at once.
    list->arrangedObjects()[2].objectAs<Dictionary>()->setObject_forKey(Value("#new"), "phoneNumber");
    EXPECT_EQ(numberColumn->valueAtRow(2), Value("#new"));
    list->removeAllObjects();
    EXPECT_EQ(table->numberOfRows(), 0);
    EXPECT_TRUE(table->selectedRowIndexes().empty());
}

TEST_F(ControlTest, TabViewAsksItsDelegateBeforeAndTellsItAround) {
    auto c = std::make_shared<TestController>();
    auto tabs = std::make_shared<TabView>();
    // Each tab gets a view with one identifiable button, so the test can look at a control inside
    // a tab that is not showing.
    for (const char *label : {"PC", "Device"}) {
        auto item = std::make_shared<TabViewItem>();
        item->setLabel(label);
        auto view = std::make_shared<View>();
        auto button = std::make_shared<Button>();
        button->setIdentifier(std::string(label) + "Button");
        view->addSubview(button);
        item->setView(view);
        tabs->addTabViewItem(item);
    }
    tabs->setDelegate(c);
    // No tab was selected explicitly; the first one added is selected by itself.
    EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), 0);
    auto deviceButton = tabs->viewWithIdentifier("DeviceButton");
    ASSERT_TRUE(deviceButton);
    EXPECT_TRUE(deviceButton->isHiddenOrHasHiddenAncestor());  // its tab is not the selected one

    tabs->selectTabViewItemAtIndex(0);  // already selected: nothing is announced
    EXPECT_TRUE(c->events.empty());
    tabs->selectTabViewItemAtIndex(1);
    // The delegate is asked, then told before the change and again after it. The middle event
    // names both the new and the old index.
    EXPECT_EQ(c->events, (std::vector<std::string>{"should 1", "will 1 from 0", "did 1"}));
    EXPECT_FALSE(deviceButton->isHiddenOrHasHiddenAncestor());

    c->events.clear();
    // With the delegate refusing, the question is the only call made; neither "will" nor "did"
    // follows, and tab 1 stays selected.
    c->refuseTabs = true;
    tabs->selectTabViewItemAtIndex(0);
    EXPECT_EQ(c->events, (std::vector<std::string>{"should 0"}));
    EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), 1);
}

TEST_F(ControlTest, CheckBoxAndTimePickerFollowTheirModel) {
    auto c = std::make_shared<TestController>();
    auto check = std::make_shared<Button>();
    check->setButtonType(ButtonType::Switch);
    check->bind_toObject_withKeyPath("value", c, "delayed");
    auto picker = std::make_shared<DatePicker>();
    // The picker is enabled through isDelayed while the check box writes delayed, so one click on
    // the box must travel through the controller to enable the picker.
    picker->bind_toObject_withKeyPath("enabled", c, "isDelayed");
    c->setValue_forKey(Value(std::chrono::system_clock::now()), "time");
    picker->bind_toObject_withKeyPath("value", c, "time");
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_FALSE(picker->userSetTime(14, 30));

    check->performClick();
    EXPECT_EQ(c->delayed, 1);
    EXPECT_EQ(check->state(), OnState);
    EXPECT_TRUE(picker->isEnabled());

    Date before = c->time;
    EXPECT_TRUE(picker->userSetTime(14, 30));
    EXPECT_EQ(picker->hours(), 14);
    EXPECT_EQ(picker->minutes(), 30);
    EXPECT_EQ(c->time, picker->dateValue());
    // The day and the seconds stay as they were.
    auto secondsOf = [](Date d) { return std::chrono::duration_cast<std::chrono::seconds>(d.time_since_epoch()).count() % 60; };
    EXPECT_EQ(secondsOf(c->time), secondsOf(before));
    // Moving to 14:30 within the same day shifts the time by well under 24 hours in either
    // direction.
    EXPECT_LT(std::chrono::abs(c->time - before), std::chrono::hours(24));
    // Hours end at 23 and minutes at 59, so 24:00 and 0:60 are the first values past each end.
    EXPECT_FALSE(picker->userSetTime(24, 0));
    EXPECT_FALSE(picker->userSetTime(0, 60));

    // The opposite direction: a change made in the model unticks the box. The click on the
    // disabled box afterwards must leave the model at 0.
    c->setValue_forKey(Value(int64_t(0)), "delayed");
    EXPECT_EQ(check->state(), OffState);
    check->setEnabled(false);
    check->performClick();
    EXPECT_EQ(c->delayed, 0);
}

// Records each reported change as class name and key in order of arrival, so a test can compare
// the whole sequence.
class ChangeLog : public ModelListener {
public:
    std::vector<std::string> changes;
    void objectDidChangeValueForKey(Object &object, const std::string &key) override {
        changes.push_back(object.className() + "." + key);
    }
};

TEST_F(ControlTest, EveryChangeOfTheModelReachesTheFrontEnds) {
    ChangeLog log;
    // The listener is registered by address and lives on this function's stack, so it has to be
    // removed before the function returns.
    addModelListener(&log);
    auto window = std::make_shared<Window>();
    auto view = std::make_shared<View>();
    auto popup = std::make_shared<PopUpButton>();
    window->setContentView(view);
    view->addSubview(popup);
    window->setTitle("T");
    popup->addItemWithTitle("a");
    popup->itemAtIndex(0)->setTitle("b");
    popup->setEnabled(false);
    popup->setHidden(true);
    removeModelListener(&log);
    // One call can report more than one change. Adding the first item gives items and then
    // selectedIndex, since that item becomes selected; renaming an item reports the item's title
    // and then the items of its popup.
    EXPECT_EQ(log.changes, (std::vector<std::string>{"Window.contentView", "View.subviews", "Window.title",
                                                     "PopUpButton.items", "PopUpButton.selectedIndex", "MenuItem.title",
                                                     "PopUpButton.items", "PopUpButton.enabled", "PopUpButton.hidden"}));
    EXPECT_EQ(popup->window(), window);
    // No tag was set on either view, so both still have tag 0. The search starts with the view it
    // is called on, which is why the view finds itself and not the popup.
    EXPECT_EQ(view->viewWithTag(0), view);
}

}  // namespace
}  // namespace vdz::uitest
