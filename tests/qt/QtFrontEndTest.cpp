// Every widget kind both ways: a user's input on the widget reaches the model through its user
// entry points, and every model change shows on the widget at once. Also the refused
// keystroke's tooltip, names and tab order, and nested modal runs with an alert on top.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <mutex>

#include "frontends/qt/QtEventSource.h"
#include "platform/bundle/UserLanguage.h"
#include "frontends/qt/QtFrontEnd.h"
#include "frontends/qt/QtSession.h"
#include "frontends/qt/RefusalHint.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/Box.h"
#include "platform/ui/Button.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Dictionary.h"
#include "platform/ui/Formatter.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchField.h"
#include "platform/ui/SecureTextField.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TabViewItem.h"
#include "platform/ui/TableColumn.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/qt/QtTestApp.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace vdz::ui;

// The target the test controls send their action to. It keeps the identifier of each sending view
// in order, so a test can tell which control acted, how often and in what order. Events add up
// until the object goes; nothing here clears them.
class Recorder : public Object {
public:
    std::vector<std::string> events;
    void act(const std::shared_ptr<Object> &sender) {
        // A sender that is no View is noted as "?", so the call still counts as an event instead
        // of dereferencing a null pointer.
        auto view = std::dynamic_pointer_cast<View>(sender);
        events.push_back(view ? view->identifier() : "?");
    }
};

// Takes what the allowed set holds, up to a length.
class CharSet : public Formatter {
public:
    // Both limits count bytes, not characters: with the ASCII sets used here, an accented letter
    // in UTF-8 is refused at its first byte and would count as two towards the length.
    CharSet(std::string allowed, size_t max) : allowed_(std::move(allowed)), max_(max) {}
    // Both error descriptions stay unset, so the words of a hint cannot come from here. The set
    // and the maximum are private too: code that holds only a Formatter can learn them just by
    // trying strings on this method.
    bool isPartialStringValid_newEditingString_errorDescription(const std::string &s, std::optional<std::string> *,
                                                                std::optional<std::string> *) override {
        return s.size() <= max_ && s.find_first_not_of(allowed_) == std::string::npos;
    }
    // Takes whatever it is given and leaves the object unset, so the partial check above is the
    // only one of the three overrides that refuses input.
    bool getObjectValue_forString_errorDescription(std::any *, const std::string &, std::optional<std::string> *) override { return true; }
    std::optional<std::string> stringForObjectValue(const std::any &) override { return std::nullopt; }

private:
    std::string allowed_;
    size_t max_;
};

// Makes a view and puts it under its parent before returning, so what a caller sets afterwards,
// such as a title, changes a view already in the tree. In a window that is on screen this goes
// through the front end's live updates. The identifier is also the name the tests find the Qt
// widget by, so it must be unique within a window.
template <class T>
std::shared_ptr<T> add(const std::shared_ptr<View> &parent, const std::string &id, Rect frame) {
    auto v = std::make_shared<T>();
    v->setIdentifier(id);
    v->setFrame(frame);
    parent->addSubview(v);
    return v;
}

// Handles on the model objects of one test window. Copying the struct copies the pointers, not the
// controls. The pin and search fields are held as plain TextField although makeControls creates
// the secure and the search kind.
struct Controls {
    std::shared_ptr<Window> window;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<TextField> nameLabel, field, pin, search;
    std::shared_ptr<Button> push, check, radio;
    std::shared_ptr<PopUpButton> popup;
    std::shared_ptr<ArrayController> list = std::make_shared<ArrayController>();
    std::shared_ptr<TableView> table;
    std::shared_ptr<TabView> tabs;
    std::shared_ptr<DatePicker> time;
    std::shared_ptr<Box> box;
};

Controls makeControls() {
    static std::once_flag once;
    // Controls name their action by the string "act:", which needs the class defined in the shared
    // registry. The fixture calls makeControls for each of its tests, while the registry is shared
    // by the whole process, so call_once keeps it to one definition.
    std::call_once(once, [] { ClassRegistry::shared().define<Recorder>("QtTestRecorder").action("act:", &Recorder::act); });
    Controls c;
    c.window = std::make_shared<Window>();
    c.window->setTitle("Everything");
    c.window->setIdentifier("everything");
    c.window->setFrame({0, 0, 640, 480});
    auto content = std::make_shared<View>(Rect{0, 0, 640, 480});
    c.window->setContentView(content);
    c.nameLabel = add<TextField>(content, "nameLabel", {10, 10, 100, 20});
    // A text field that cannot be edited is shown as a QLabel rather than a QLineEdit; the tests
    // look it up by that type. The colon in its text is left out of the accessible name it gives
    // the field beside it.
    c.nameLabel->setEditable(false);
    c.nameLabel->setStringValue("Fax Number:");
    c.field = add<TextField>(content, "numberField", {120, 10, 200, 22});
    // Digits, # and * up to six: after "12" and "3456" the field is full, and a further "7" is
    // refused for length although it is an allowed character.
    c.field->setFormatter(std::make_shared<CharSet>("0123456789#*", 6));
    c.pin = add<SecureTextField>(content, "pinField", {120, 40, 200, 22});
    c.search = add<SearchField>(content, "searchField", {120, 70, 200, 22});
    c.search->setTarget(c.recorder);
    c.search->setAction("act:");
    c.push = add<Button>(content, "pushButton", {340, 10, 100, 26});
    c.push->setTitle("Start");
    c.check = add<Button>(content, "checkBox", {340, 40, 100, 22});
    c.check->setButtonType(ButtonType::Switch);
    c.check->setTitle("Later");
    c.radio = add<Button>(content, "radioButton", {340, 70, 100, 22});
    c.radio->setButtonType(ButtonType::Radio);
    c.radio->setTitle("One");
    for (auto &b : {c.push, c.check, c.radio}) {
        b->setTarget(c.recorder);
        b->setAction("act:");
    }
    c.popup = add<PopUpButton>(content, "popup", {120, 100, 200, 24});
    c.popup->addItemsWithTitles({"Alpha", "Beta", "Gamma"});
    // The disabled item lies between two enabled ones, so one step down from Alpha has to land on
    // Gamma, index 2.
    c.popup->itemAtIndex(1)->setEnabled(false);
    c.popup->setTarget(c.recorder);
    c.popup->setAction("act:");
    // The names are out of order and of mixed case on purpose: sorted without regard to case they
    // run ann, Bob, cid, while a plain byte comparison would put Bob first.
    for (const char *n : {"cid", "ann", "Bob"})
        c.list->addObject(Value(Dictionary::dictionaryWithValues({{"name", Value(n)}, {"number", Value(std::string("#") + n)}})));
    auto scroll = add<ScrollView>(content, "scroll", {10, 140, 300, 150});
    c.table = std::make_shared<TableView>();
    c.table->setIdentifier("table");
    c.table->setFrame({0, 0, 300, 150});
    auto name = std::make_shared<TableColumn>("name");
    // The two columns get their values in different ways: this one by its key, which is also the
    // key a header click sorts by, and the second by a binding to the controller's numbers.
    name->setKey("name");
    name->setTitle("Name");
    auto number = std::make_shared<TableColumn>("number");
    number->setTitle("Number");
    c.table->addTableColumn(name);
    c.table->addTableColumn(number);
    number->bind_toObject_withKeyPath("value", c.list, "arrangedObjects.number");
    c.table->bind_toObject_withKeyPath("content", c.list, "arrangedObjects");
    // Rows and selection both live in the array controller. A click on a row can therefore be
    // checked in the list's selectionIndexes, and a selection set on the list must show in the
    // table.
    c.table->bind_toObject_withKeyPath("selectionIndexes", c.list, "selectionIndexes");
    // Needed for the Control-click case, which expects rows 0 and 2 to be selected together.
    c.table->setAllowsMultipleSelection(true);
    c.table->setTarget(c.recorder);
    // Only a double action is set on the table, so a "table" event stands for a double click and
    // not for the single clicks that select rows.
    c.table->setDoubleAction("act:");
    scroll->setDocumentView(c.table);
    c.tabs = add<TabView>(content, "tabs", {330, 140, 300, 150});
    for (const char *label : {"PC", "Device"}) {
        auto item = std::make_shared<TabViewItem>();
        item->setLabel(label);
        item->setView(std::make_shared<View>(Rect{0, 0, 280, 100}));
        c.tabs->addTabViewItem(item);
    }
    c.box = add<Box>(content, "box", {10, 300, 300, 80});
    c.box->setTitle("Delayed Sending");
    // The time picker goes into the box, not into the content view, so the front end has to carry
    // nested views over as well.
    c.time = add<DatePicker>(c.box, "time", {10, 30, 100, 24});
    return c;
}

// Each test gets its own front end, window and recorder. The cases inside one test share them,
// though, so their order matters and later cases see what earlier ones left behind.
class QtFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before any widget is made, so this comes first. The
        // front end follows before the window is shown, so that it is there to make the dialog
        // that dialogFor is asked for.
        vdz::test::qtApp();
        frontEnd = std::make_unique<vdz::qt::QtFrontEnd>();
        c = makeControls();
        c.window->makeKeyAndOrderFront();
        dialog = frontEnd->dialogFor(*c.window);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // dialog without checking it again. TearDown still runs.
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override {
        // The window closes while its front end still exists; only then does the front end go, and
        // the events still queued are handled before the next test starts.
        c.window->orderOut();
        frontEnd.reset();
        QCoreApplication::processEvents();
    }
    // Finds the widget anew at each call. Adding a view can make the window's widgets anew, so a
    // pointer got earlier should not be kept across such a change. A missing widget is reported
    // with its id.
    template <class W>
    W *widget(const char *id) {
        auto *w = dialog->findChild<W *>(id);
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    std::unique_ptr<vdz::qt::QtFrontEnd> frontEnd;
    Controls c;
    QDialog *dialog = nullptr;
};

// The cases run in this order on one window. The push button must come first, because it compares
// the whole event list with a single entry; the later ones look at the last event or count those
// of one sender.
TEST_F(QtFrontEndTest, UserInputReachesTheModelThroughItsUserEntryPoints) {
    struct Case {
        const char *what;
        std::function<void()> act;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"push button", [&] { QTest::mouseClick(widget<QPushButton>("pushButton"), Qt::LeftButton); },
         [&] { EXPECT_EQ(c.recorder->events, std::vector<std::string>{"pushButton"}); }},
        {"check box", [&] { QTest::mouseClick(widget<QCheckBox>("checkBox"), Qt::LeftButton, {}, QPoint(8, 11)); },
         [&] {
             EXPECT_EQ(c.check->state(), OnState);
             EXPECT_EQ(c.recorder->events.back(), "checkBox");
         }},
        {"radio button", [&] { QTest::mouseClick(widget<QRadioButton>("radioButton"), Qt::LeftButton, {}, QPoint(8, 11)); },
         [&] { EXPECT_EQ(c.radio->state(), OnState); }},
        {"text field", [&] { QTest::keyClicks(widget<QLineEdit>("numberField"), "12#"); },
         [&] { EXPECT_EQ(c.field->stringValue(), "12#"); }},
        {"secure field", [&] { QTest::keyClicks(widget<QLineEdit>("pinField"), "98"); },
         [&] {
             // The model holds the typed digits as they are; only the widget hides them.
             EXPECT_EQ(c.pin->stringValue(), "98");
             EXPECT_EQ(widget<QLineEdit>("pinField")->echoMode(), QLineEdit::Password);
         }},
        {"search field", [&] { QTest::keyClicks(widget<QLineEdit>("searchField"), "an"); },
         [&] {
             EXPECT_EQ(c.search->stringValue(), "an");
             // It sends its action on every edit.
             EXPECT_EQ(std::count(c.recorder->events.begin(), c.recorder->events.end(), "searchField"), 2);
         }},
        {"popup, the disabled item passed over",
         [&] {
             auto *combo = widget<QComboBox>("popup");
             // The keys go to the list that drops down, not to the combo box. Down starts at
             // Alpha, skips the disabled Beta and reaches Gamma, and Return chooses it.
             combo->showPopup();
             QTest::keyClick(combo->view(), Qt::Key_Down);
             QTest::keyClick(combo->view(), Qt::Key_Return);
         },
         [&] {
             EXPECT_EQ(c.popup->indexOfSelectedItem(), 2);
             EXPECT_EQ(c.recorder->events.back(), "popup");
         }},
        {"table rows, one then another with Control",
         [&] {
             auto *t = widget<QTableView>("table");
             QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(0, 0)).center());
             // The second click is in the other column, which shows that a click in any of the two
             // columns selects the row as a whole.
             QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::ControlModifier, t->visualRect(t->model()->index(2, 1)).center());
         },
         [&] { EXPECT_EQ(c.list->selectionIndexes(), (std::vector<size_t>{0, 2})); }},
        {"table double click",
         [&] {
             auto *t = widget<QTableView>("table");
             QPoint at = t->visualRect(t->model()->index(1, 0)).center();
             QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, at);
         },
         [&] {
             EXPECT_EQ(c.recorder->events.back(), "table");
             EXPECT_EQ(c.table->clickedRow(), 1);
         }},
        {"header click sorts the list, a second one the other way",
         [&] {
             auto *h = widget<QTableView>("table")->horizontalHeader();
             // Five pixels into the first section at half the header's height: inside the title
             // and clear of the section's right edge, where a press would resize the column. Item
             // views take mouse input on their viewport, so the click is sent there.
             QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionPosition(0) + 5, h->height() / 2));
         },
         [&] {
             // Stops this check when there is no sort descriptor, since the next lines read the
             // first one.
             ASSERT_EQ(c.list->sortDescriptors().size(), 1u);
             EXPECT_EQ(c.list->sortDescriptors()[0].key, "name");
             EXPECT_TRUE(c.list->sortDescriptors()[0].ascending);
             // From cid, ann, Bob the ascending order is ann, Bob, cid. The second click below
             // turns it round, so cid is then on top, and it is read from the Qt model to show
             // that the table followed the list.
             EXPECT_EQ(c.list->arrangedObjects()[0].objectAs<Dictionary>()->valueForKey("name"), Value("ann"));
             auto *h = widget<QTableView>("table")->horizontalHeader();
             QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionPosition(0) + 5, h->height() / 2));
             EXPECT_FALSE(c.list->sortDescriptors()[0].ascending);
             EXPECT_EQ(widget<QTableView>("table")->model()->index(0, 0).data().toString(), "cid");
         }},
        {"tab", [&] {
             auto *bar = widget<QTabWidget>("tabs")->tabBar();
             QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
         },
         [&] { EXPECT_EQ(c.tabs->indexOfSelectedTabViewItem(), 1); }},
        {"time picker", [&] {
             auto *t = widget<QTimeEdit>("time");
             t->setFocus();
             // Typed digits go to the selected section, so hours and minutes are each selected
             // first; the test does not depend on the editor moving on by itself after two digits.
             t->setSelectedSection(QDateTimeEdit::HourSection);
             QTest::keyClicks(t, "21");
             t->setSelectedSection(QDateTimeEdit::MinuteSection);
             QTest::keyClicks(t, "05");
         },
         [&] {
             EXPECT_EQ(c.time->hours(), 21);
             EXPECT_EQ(c.time->minutes(), 5);
         }},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        cs.act();
        cs.check();
    }
}

// No events are processed between a change and its check, so the front end has to update the
// widget within the model's own call. Cases build on earlier ones: Beta is still disabled when
// Delta is added and is enabled by the next case, and the selection of row 3 needs the row "dan"
// added just before.
TEST_F(QtFrontEndTest, ModelChangesShowAtOnce) {
    struct Case {
        const char *what;
        std::function<void()> change;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"text", [&] { c.field->setStringValue("0301"); }, [&] { EXPECT_EQ(widget<QLineEdit>("numberField")->text(), "0301"); }},
        {"label", [&] { c.nameLabel->setStringValue("Fax:"); }, [&] { EXPECT_EQ(widget<QLabel>("nameLabel")->text().remove('&'), "Fax:"); }},
        {"placeholder", [&] { c.search->setPlaceholderString("Search"); },
         [&] { EXPECT_EQ(widget<QLineEdit>("searchField")->placeholderText(), "Search"); }},
        {"state", [&] { c.check->setState(OnState); }, [&] { EXPECT_TRUE(widget<QCheckBox>("checkBox")->isChecked()); }},
        {"title", [&] { c.push->setTitle("Stop"); }, [&] { EXPECT_EQ(widget<QPushButton>("pushButton")->text().remove('&'), "Stop"); }},
        {"enabled", [&] { c.push->setEnabled(false); }, [&] { EXPECT_FALSE(widget<QPushButton>("pushButton")->isEnabled()); }},
        {"hidden", [&] { c.search->setHidden(true); }, [&] { EXPECT_FALSE(widget<QLineEdit>("searchField")->isVisible()); }},
        {"items", [&] { c.popup->addItemWithTitle("Delta"); c.popup->selectItemWithTitle("Delta"); },
         [&] {
             auto *combo = widget<QComboBox>("popup");
             EXPECT_EQ(combo->count(), 4);
             EXPECT_EQ(combo->currentText(), "Delta");
             // Beta must still be disabled after the item list has grown to four.
             EXPECT_FALSE(static_cast<QStandardItemModel *>(combo->model())->item(1)->isEnabled());
         }},
        {"item enabled", [&] { c.popup->itemAtIndex(1)->setEnabled(true); },
         [&] { EXPECT_TRUE(static_cast<QStandardItemModel *>(widget<QComboBox>("popup")->model())->item(1)->isEnabled()); }},
        {"rows", [&] { c.list->addObject(Value(Dictionary::dictionaryWithValues({{"name", Value("dan")}}))); },
         [&] { EXPECT_EQ(widget<QTableView>("table")->model()->rowCount(), 4); }},
        {"selection", [&] { c.list->setSelectionIndexes({1, 3}); },
         [&] {
             auto rows = widget<QTableView>("table")->selectionModel()->selectedRows();
             ASSERT_EQ(rows.size(), 2);
             // Qt gives the selected rows in no promised order, so the smaller and the larger are
             // compared instead of the first and the second.
             EXPECT_EQ(std::min(rows[0].row(), rows[1].row()), 1);
             EXPECT_EQ(std::max(rows[0].row(), rows[1].row()), 3);
         }},
        {"column title", [&] { c.table->tableColumns()[1]->setTitle("Fax"); },
         [&] { EXPECT_EQ(widget<QTableView>("table")->model()->headerData(1, Qt::Horizontal).toString(), "Fax"); }},
        {"selected tab", [&] { c.tabs->selectTabViewItemAtIndex(1); }, [&] { EXPECT_EQ(widget<QTabWidget>("tabs")->currentIndex(), 1); }},
        {"box title", [&] { c.box->setTitle("Later"); }, [&] { EXPECT_EQ(widget<QGroupBox>("box")->title(), "Later"); }},
        {"time", [&] { c.time->userSetTime(7, 45); }, [&] { EXPECT_EQ(widget<QTimeEdit>("time")->time(), QTime(7, 45)); }},
        {"window title", [&] { c.window->setTitle("Fax Setting"); }, [&] { EXPECT_EQ(dialog->windowTitle(), "Fax Setting"); }},
        {"views added", [&] { add<Button>(c.window->contentView(), "later", {500, 400, 80, 24})->setTitle("Added"); },
         [&] {
             auto *b = dialog->findChild<QPushButton *>("later");
             ASSERT_NE(b, nullptr);
             EXPECT_EQ(b->text().remove('&'), "Added");
         }},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        cs.change();
        cs.check();
    }
}

TEST_F(QtFrontEndTest, RefusedKeystrokeStaysOutAndTheTooltipSaysWhy) {
    auto *edit = widget<QLineEdit>("numberField");
    QTest::keyClicks(edit, "12");
    // The field holds two of its six characters here, so only the character can be the reason for
    // the refusal. Further down the field is full and "7" is an allowed digit, so the tooltip must
    // name the length instead.
    QTest::keyClicks(edit, "a");
    EXPECT_EQ(edit->text(), "12");
    EXPECT_EQ(c.field->stringValue(), "12");
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QString("“a” is not taken. This field takes only digits 0–9 and # *."));
    QTest::keyClicks(edit, "3456");
    EXPECT_EQ(c.field->stringValue(), "123456");
    QTest::keyClicks(edit, "7");
    EXPECT_EQ(c.field->stringValue(), "123456");
    EXPECT_EQ(QToolTip::text(), QString("This field takes at most 6 characters."));
}

// A title longer than its push button: on two lines where the frame holds two, each line
// within the bevel at a readable size; on one line, set smaller, where a second would be cut off.
TEST_F(QtFrontEndTest, ATitleLongerThanItsButtonIsShownWhole) {
    struct Case {
        const char *title;
        Rect frame;
        int lines;
    } cases[] = {
        {"Zum Adressbuch hinzufügen", {340, 400, 130, 42}, 2},
        {"Zum Adressbuch hinzufügen", {340, 400, 130, 26}, 1},
        {"Add to Address Book", {340, 400, 130, 42}, 2},
        {"Start", {340, 400, 130, 42}, 1},
        {"Geräteadressbuchverwaltung", {340, 400, 130, 42}, 1},  // no space to break at
    };
    int n = 0;
    for (const auto &cs : cases) {
        SCOPED_TRACE(std::string(cs.title) + " in " + std::to_string(static_cast<int>(cs.frame.height)));
        // The buttons of earlier cases stay in the window, so each one needs its own id; with a
        // shared one findChild could return a button of another case.
        std::string id = "long" + std::to_string(n++);
        auto button = add<Button>(c.window->contentView(), id, cs.frame);
        button->setTitle(cs.title);
        auto *push = dialog->findChild<QPushButton *>(QString::fromStdString(id));
        ASSERT_NE(push, nullptr);
        // The ampersand marks the access key and is no part of the title, so it is taken out
        // before the lines are compared.
        QStringList lines = push->text().remove('&').split('\n');
        EXPECT_EQ(lines.size(), cs.lines);
        // Joining with a space must give the title back: a line break may only stand in place of a
        // space, and no word may be lost or cut.
        EXPECT_EQ(lines.join(' '), QString(cs.title));
        EXPECT_EQ(push->accessibleName(), QString(cs.title));
        QFontMetrics metrics(push->font());
        // The least size a title may be shrunk to, checked for one line and two alike.
        EXPECT_GE(push->font().pointSizeF(), 7.5);
        if (cs.lines == 2) {
            // For the frame of 130 by 42 this leaves 34 pixels for both lines together and 116 for
            // the width of each.
            EXPECT_LE(2 * metrics.lineSpacing(), static_cast<int>(cs.frame.height) - 8);
            for (const auto &line : lines) {
                EXPECT_LE(metrics.horizontalAdvance(line), static_cast<int>(cs.frame.width) - 14) << line.toStdString();
            }
        }
        if (std::string(cs.title) == "Start") {
            // A title that fits keeps the normal button font; shrinking is only for those that
            // need it.
            EXPECT_EQ(push->font(), QApplication::font(push));
        }
    }
}

TEST(RefusalHint, SaysWhichCharactersAFieldTakes) {
    struct Case {
        std::string allowed;
        std::string current, proposed;
        bool german;
        std::string hint;
    };
    std::string printable;
    // Collects the 95 printable ASCII characters from the space to the tilde. The loop ends at
    // 0x7F, which is a control character and also the largest value a signed char can hold.
    for (char ch = 0x20; ch < 0x7F; ++ch) printable += ch;
    const std::vector<Case> cases = {
        {"0123456789", "12", "12x", false, "“x” is not taken. This field takes only digits 0–9."},
        {"0123456789", "12", "1x2", true, "„x“ wird nicht angenommen. Dieses Feld nimmt nur Ziffern 0–9."},
        {"0123456789#*-:=", "", "+", false, "“+” is not taken. This field takes only digits 0–9 and # * - : =."},
        {printable, "Ann", "Anné", false,
         "“é” is not taken. This field takes only letters, digits, spaces and punctuation without accents (ASCII)."},
        {"0123456789", "1234", "12345", false, "This field takes at most 4 characters."},
        {"0123456789", "1234", "12345", true, "Dieses Feld nimmt höchstens 4 Zeichen."},
        // The maximum is the field's, not the length of what it held, and what it held is not
        // what the edit added.
        {"0123456789", "12", "12345", false, "This field takes at most 4 characters."},
        {"0123456789", "0 7", "0 75", false, "“ ” is not taken. This field takes only digits 0–9."},
        {"0123456789", "0 7", "0 7x", true, "„x“ wird nicht angenommen. Dieses Feld nimmt nur Ziffern 0–9."},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.proposed);
        // The maximum is four in all cases, whatever the current text is. Going from "12" to
        // "12345" must therefore report 4, a number found in neither string, which the hint can
        // get only by trying other strings on the formatter.
        CharSet f(cs.allowed, 4);
        EXPECT_EQ(vdz::qt::refusalHint(f, cs.current, cs.proposed, cs.german), cs.hint);
    }
}

// The windows' own words take the language the plug-in's bundle takes among English and German.
TEST(RefusalHint, SpeaksTheLanguageThePlugInChooses) {
    // LANGUAGE is a list in order of preference: "fr:de" gives German because French is not
    // offered, while "fr:en:de" stops at English. When it is empty, LC_ALL comes before LANG, so
    // "C" wins over de_DE. An unknown language alone gives English.
    struct Case {
        const char *language, *all, *lang;
        bool german;
    } cases[] = {
        {"fr:de", "", "", true},        {"fr:en:de", "", "", false}, {"", "", "de_DE.UTF-8", true},
        {"", "C", "de_DE.UTF-8", false}, {"xx", "", "", false},       {"en", "", "de_DE.UTF-8", false},
    };
    for (const auto &c : cases) {
        // All four variables are set for each case, so the locale of the machine running the test
        // cannot decide the result.
        vdz::test::ScopedEnv language("LANGUAGE", c.language), all("LC_ALL", c.all), messages("LC_MESSAGES", ""),
            lang("LANG", c.lang);
        EXPECT_EQ(vdz::bundle::userLanguageIsGerman(), c.german) << c.language << "|" << c.all << "|" << c.lang;
    }
}

// Qt's own words in the file chooser follow the same choice: German with the German texts.
TEST(QtTranslation, TheFileChooserSpeaksTheWindowsLanguage) {
    vdz::test::qtApp();
    // Builds a new dialog at each call so that its button text is made with the translator
    // installed at that moment. The native chooser is turned off because it has no Qt button box
    // to look into. A missing button gives "?", which matches none of the expected texts.
    auto cancelTitle = [] {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        auto *box = dialog.findChild<QDialogButtonBox *>("buttonBox");
        return box && box->button(QDialogButtonBox::Cancel) ? box->button(QDialogButtonBox::Cancel)->text() : QString("?");
    };
    struct Case {
        const char *language;
        bool installed;
        QString cancel;
    } cases[] = {{"en", false, "Cancel"}, {"fr:de", true, "Abbrechen"}, {"xx", false, "Cancel"}};
    for (const auto &c : cases) {
        vdz::test::ScopedEnv language("LANGUAGE", c.language), all("LC_ALL", std::nullopt),
            messages("LC_MESSAGES", std::nullopt), lang("LANG", std::nullopt);
        // The caller owns the translator it gets, and null means that none was installed, as
        // expected for English and for an unknown language.
        std::unique_ptr<QTranslator> translator(vdz::qt::QtSession::installQtTranslation());
        EXPECT_EQ(translator != nullptr, c.installed) << c.language;
        EXPECT_EQ(cancelTitle().remove('&'), c.cancel) << c.language;
        // Taken out again so that the next case starts with Qt's own English: "xx" follows the
        // German case and expects "Cancel".
        if (translator) QCoreApplication::removeTranslator(translator.get());
    }
}

TEST_F(QtFrontEndTest, ControlsAreNamedByIdAndLabelAndTabInLayoutOrder) {
    EXPECT_EQ(dialog->objectName(), "everything");
    EXPECT_EQ(widget<QLineEdit>("numberField")->accessibleName(), "Fax Number");
    EXPECT_EQ(widget<QLabel>("nameLabel")->buddy(), widget<QLineEdit>("numberField"));
    // The label's text ends short of its field, not against it.
    auto *label = widget<QLabel>("nameLabel");
    // The contents rectangle is in the label's own coordinates, so it is moved by the label's
    // position before it is compared with the field's x. The end is x plus width because
    // QRect::right() is one less.
    QRect text = label->contentsRect().translated(label->pos());
    EXPECT_GE(widget<QLineEdit>("numberField")->x() - (text.x() + text.width()), 4);
    EXPECT_EQ(widget<QPushButton>("pushButton")->accessibleName(), "Start");
    std::vector<QString> order;
    QWidget *w = widget<QLineEdit>("numberField");
    for (int i = 0; i < 6; ++i) {
        order.push_back(w->objectName());
        // Steps over widgets that a user does not tab to or that belong to Qt: those without
        // focus, without a name, or with a name beginning with "qt_".
        do w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus || w->objectName().isEmpty() || w->objectName().startsWith("qt_"));
    }
    // The order goes down one column before the next: pinField at y 40 comes before pushButton at
    // y 10 further right.
    EXPECT_EQ(order, (std::vector<QString>{"numberField", "pinField", "searchField", "pushButton", "checkBox", "radioButton"}));
}

// However an alert's box ends, the alert is answered: closed by its window's close button it
// answers as its Cancel, or its only button; its icon fits what it tells, its title is the
// dialog's it belongs to, and Cancel sits left of the button that goes on, as in the dialogs.
TEST(QtAlerts, ClosingTheBoxAnswersTheAlertAndTheBoxFitsItsKind) {
    vdz::test::qtApp();
    vdz::qt::QtFrontEnd frontEnd;
    auto &app = Application::shared();
    // With this source a modal run waits in Qt's event loop, which lets the single-shot timers
    // below fire while the run is going on.
    app.setEventSource(std::make_shared<vdz::qt::QtEventSource>());
    auto fax = std::make_shared<Window>();
    fax->setTitle("Fax Setting");
    fax->setContentView(std::make_shared<View>(Rect{0, 0, 300, 200}));
    // act ends the box in one way, and answer and icon are what must follow. A warning with an
    // alternate button is a question to the user and gets the question icon; without one it keeps
    // the warning icon.
    struct Case {
        const char *message;
        std::optional<std::string> alternate;
        AlertStyle style;
        std::function<void(QMessageBox *)> act;
        int64_t answer;
        QMessageBox::Icon icon;
    } cases[] = {
        {"No Recipient Specified", std::nullopt, AlertStyle::Warning, [](QMessageBox *b) { b->close(); }, AlertDefaultReturn,
         QMessageBox::Warning},
        {"Duplicated Address Found", "Cancel", AlertStyle::Warning, [](QMessageBox *b) { b->close(); }, AlertAlternateReturn,
         QMessageBox::Question},
        {"Added to Address Book.", std::nullopt, AlertStyle::Informational, [](QMessageBox *b) { b->close(); },
         AlertDefaultReturn, QMessageBox::Information},
        {"Duplicated Address Found", "Cancel", AlertStyle::Warning,
         [](QMessageBox *b) { QTest::keyClick(b, Qt::Key_Return); }, AlertDefaultReturn, QMessageBox::Question},
        {"Duplicated Address Found", "Cancel", AlertStyle::Warning,
         [](QMessageBox *b) { b->findChild<QPushButton *>("alertButton0")->click(); }, AlertDefaultReturn,
         QMessageBox::Question},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.message) + (c.alternate ? " with Cancel" : ""));
        int64_t answer = 99;
        // Queued before the fax window's run starts, so it fires inside that run. It opens the
        // alert, whose own run then fires the inner timer that looks at the box and ends it. After
        // that runModal returns, and stopping with 1 ends the fax window's run.
        QTimer::singleShot(0, [&] {
            auto alert = Alert::alertWithMessageText_defaultButton_alternateButton_otherButton_informativeText(
                c.message, "OK", c.alternate, std::nullopt, "");
            alert->setAlertStyle(c.style);
            QTimer::singleShot(0, [&, alert] {
                QMessageBox *box = frontEnd.alertBox();
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->icon(), c.icon);
                EXPECT_EQ(box->windowTitle(), "Fax Setting");
                if (c.alternate) {
                    auto *ok = box->findChild<QPushButton *>("alertButton0");
                    auto *cancel = box->findChild<QPushButton *>("alertButton1");
                    // The buttons sit in a container inside the box, so both positions are mapped
                    // to the box before they are compared.
                    EXPECT_LT(cancel->mapTo(box, QPoint()).x(), ok->mapTo(box, QPoint()).x());
                }
                // If the box ended without answering, the press that follows answers the alert
                // itself, so the test fails instead of waiting for ever.
                c.act(box);
                // An alert the box answered takes no second answer.
                if (alert->pressButtonAtIndex(0)) ADD_FAILURE() << "the box ended and left its alert waiting";
            });
            answer = alert->runModal();
            app.stopModalWithCode(1);
        });
        EXPECT_EQ(app.runModalForWindow(fax), 1);
        EXPECT_EQ(answer, c.answer);
    }
    fax->orderOut();
    app.setEventSource(nullptr);
}

// What a keyboard and a screen reader need of a window: access keys without clashes, a name
// for every table and search field, Delete pressing the Delete button beside a table, Home and
// End going to the first and last row, and the focus in the search field when it opens.
TEST_F(QtFrontEndTest, AWindowIsReadyForTheKeyboardAndAScreenReader) {
    auto remove = add<Button>(c.window->contentView(), "deleteButton", {10, 300, 80, 26});
    remove->setTitle("Delete");
    remove->setTarget(c.recorder);
    remove->setAction("act:");
    // The window's widgets were made anew; the old ones go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Looked up only now that the replaced widgets are deleted; before that findChild could still
    // return an old one of the same name.
    auto *table = widget<QTableView>("table");
    auto *removeButton = widget<QPushButton>("deleteButton");
    ASSERT_NE(removeButton, nullptr);

    // Groups texts by access key in lower case, as Alt with a letter does not tell the cases
    // apart. Two controls with the same key, say "&Delete" and "&Device", would end up in one list
    // of two and fail below.
    std::map<QChar, QStringList> keys;
    for (auto *b : dialog->findChildren<QAbstractButton *>()) {
        if (b->text().isEmpty()) continue;  // Qt's own: a field's clear button, a tab bar's arrows
        int at = b->text().indexOf('&');
        ASSERT_GE(at, 0) << b->text().toStdString();
        keys[b->text()[at + 1].toLower()] << b->text();
    }
    for (auto *l : dialog->findChildren<QLabel *>()) {
        // A label's access key moves the focus to its buddy, so a label without one needs no key.
        if (!l->buddy()) continue;
        int at = l->text().indexOf('&');
        ASSERT_GE(at, 0) << l->text().toStdString();
        keys[l->text()[at + 1].toLower()] << l->text();
    }
    for (const auto &[key, texts] : keys) EXPECT_EQ(texts.size(), 1) << texts.join(" | ").toStdString();
    EXPECT_EQ(removeButton->accessibleName(), "Delete");

    for (QWidget *w : {static_cast<QWidget *>(table), static_cast<QWidget *>(widget<QLineEdit>("searchField"))}) {
        // Asks the interface a screen reader uses rather than the widget's accessibleName
        // property.
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(table)->text(QAccessible::Name), "Name, Number");
    // focusWidget() tells which child holds the dialog's focus even when the dialog is not the
    // active window, so the check does not depend on a window manager.
    EXPECT_EQ(dialog->focusWidget(), widget<QLineEdit>("searchField"));

    table->setFocus();
    QTest::keyClick(table, Qt::Key_End);
    // The list has three rows, so the last is 2. The check reads the controller, which shows that
    // the keys change the model's selection and not just the table's.
    EXPECT_EQ(c.list->selectionIndexes(), std::vector<size_t>{2});
    QTest::keyClick(table, Qt::Key_Home);
    EXPECT_EQ(c.list->selectionIndexes(), std::vector<size_t>{0});
    EXPECT_TRUE(removeButton->isVisible());
    EXPECT_TRUE(removeButton->isEnabled());
    QTest::keyClick(table, Qt::Key_Delete);
    // Exactly one event: Delete pressed the button once, and neither Home nor End sent an action.
    EXPECT_EQ(c.recorder->events, std::vector<std::string>{"deleteButton"});
}

// A window grows with the user's resize from its layout's size (the least it takes): the
// table takes the room, the field over it widens with it, what lies right of or below it moves
// along, the columns fit the table; the size is kept for the next time the window opens.
TEST(QtWindows, AWindowGrowsWithTheUsersResizeAndKeepsItsSize) {
    vdz::test::qtApp();
    vdz::test::TempDir config;
    // Sizes are written to and read from a directory of the test's own, so a size kept by an
    // earlier run or by the user has no influence.
    vdz::test::ScopedEnv configHome("XDG_CONFIG_HOME", config.path().string());
    vdz::qt::QtFrontEnd frontEnd;
    frontEnd.setRemembersSizes(true);
    auto window = std::make_shared<Window>();
    window->setIdentifier("recipients");
    window->setTitle("Recipients");
    window->setFrame({0, 0, 400, 300});
    auto content = std::make_shared<View>(Rect{0, 0, 400, 300});
    window->setContentView(content);
    auto search = add<SearchField>(content, "search", {10, 10, 300, 22});
    auto scroll = add<ScrollView>(content, "scroll", {10, 40, 300, 200});
    auto table = std::make_shared<TableView>();
    table->setIdentifier("table");
    for (const char *key : {"name", "number"}) {
        auto column = std::make_shared<TableColumn>(key);
        column->setTitle(key);
        // Two columns of 200 are wider than the table's 300, so they fit only if the front end
        // narrows them.
        column->setWidth(200);
        table->addTableColumn(column);
    }
    scroll->setDocumentView(table);
    add<Button>(content, "remove", {320, 40, 70, 26})->setTitle("Delete");
    add<Button>(content, "ok", {320, 264, 70, 26})->setTitle("OK");
    add<TextField>(content, "note", {10, 250, 100, 20})->setEditable(false);

    window->makeKeyAndOrderFront();
    QDialog *dialog = frontEnd.dialogFor(*window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->minimumSize(), QSize(400, 300));
    EXPECT_GT(dialog->maximumWidth(), 400);
    auto geometryOf = [&](const char *id) {
        auto *w = dialog->findChild<QWidget *>(id);
        EXPECT_NE(w, nullptr) << id;
        return w ? w->geometry() : QRect();
    };
    auto *view = dialog->findChild<QTableView *>("table");
    ASSERT_NE(view, nullptr);
    auto columnsFit = [&] {
        // Lets pending layout and resize events finish before widths are measured.
        QCoreApplication::processEvents();
        int sum = view->columnWidth(0) + view->columnWidth(1);
        EXPECT_LE(sum, view->viewport()->width());
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    };
    columnsFit();
    dialog->resize(600, 500);
    QCoreApplication::processEvents();
    // The window grew by 200 each way. The table takes both, from 300 by 200 to 500 by 400; the
    // search field takes only the width; Delete moves right by 200, OK right and down, and the
    // note only down.
    EXPECT_EQ(geometryOf("scroll"), QRect(10, 40, 500, 400));
    EXPECT_EQ(geometryOf("search"), QRect(10, 10, 500, 22));
    EXPECT_EQ(geometryOf("remove"), QRect(520, 40, 70, 26));
    EXPECT_EQ(geometryOf("ok"), QRect(520, 464, 70, 26));
    EXPECT_EQ(geometryOf("note"), QRect(10, 450, 100, 20));
    columnsFit();
    // Smaller again: back to the layout.
    dialog->resize(400, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(geometryOf("scroll"), QRect(10, 40, 300, 200));
    dialog->resize(640, 480);
    QCoreApplication::processEvents();
    window->orderOut();
    // processEvents() leaves deferred deletions waiting, so they are sent explicitly. The old
    // dialog is then gone, and the size seen on the second opening has to come from what was kept.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->makeKeyAndOrderFront();
    dialog = frontEnd.dialogFor(*window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->size(), QSize(640, 480));
    // 240 wider and 180 higher than the layout: the table has grown from 300 by 200 to 540 by 380
    // as the window opened, without a resize by the user.
    EXPECT_EQ(dialog->findChild<QWidget *>("scroll")->geometry(), QRect(10, 40, 540, 380));
    window->orderOut();
}

// Three runs are nested through timers that each fire inside the run opened before: fax dialog,
// picker, alert. They must end from the inside out, and each box must be modal to the dialog
// directly below it.
TEST(QtModalRuns, AnAlertOverAPickerOverADialogNestsWindowModal) {
    vdz::test::qtApp();
    vdz::qt::QtFrontEnd frontEnd;
    auto source = std::make_shared<vdz::qt::QtEventSource>();
    auto &app = Application::shared();
    app.setEventSource(source);
    auto fax = std::make_shared<Window>();
    fax->setTitle("Fax Setting");
    fax->setContentView(std::make_shared<View>(Rect{0, 0, 300, 200}));
    auto picker = std::make_shared<Window>();
    picker->setTitle("Address Book");
    picker->setContentView(std::make_shared<View>(Rect{0, 0, 300, 200}));
    std::vector<std::string> seen;
    int64_t alertAnswer = 99;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            auto alert = Alert::alertWithMessageText_defaultButton_alternateButton_otherButton_informativeText(
                "Add the same person again?", "Add", "Cancel", std::nullopt, "They are in the list already.");
            QTimer::singleShot(0, [&, alert] {
                QMessageBox *box = frontEnd.alertBox();
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->text(), "Add the same person again?");
                EXPECT_EQ(box->informativeText(), "They are in the list already.");
                EXPECT_EQ(box->parentWidget(), frontEnd.dialogFor(*picker));
                EXPECT_EQ(box->windowModality(), Qt::WindowModal);
                ASSERT_EQ(box->buttons().size(), 2);
                EXPECT_EQ(box->defaultButton()->text(), "Add");
                // Escape presses Cancel.
                QTest::keyClick(box, Qt::Key_Escape);
            });
            // Returns once Escape has answered the alert. The picker's run is still going on then,
            // so its dialog can be checked here before code 2 ends it.
            alertAnswer = alert->runModal();
            QDialog *p = frontEnd.dialogFor(*picker);
            EXPECT_EQ(p->parentWidget(), frontEnd.dialogFor(*fax));
            EXPECT_EQ(p->windowModality(), Qt::WindowModal);
            seen.push_back("alert answered");
            app.stopModalWithCode(2);
        });
        // The codes differ so that a stop reaching the wrong run would show: 2 belongs to the
        // picker, 1 to the fax dialog.
        EXPECT_EQ(app.runModalForWindow(picker), 2);
        picker->orderOut();
        seen.push_back("picker closed");
        app.stopModalWithCode(1);
    });
    EXPECT_EQ(app.runModalForWindow(fax), 1);
    fax->orderOut();
    app.setEventSource(nullptr);
    EXPECT_EQ(alertAnswer, AlertAlternateReturn);
    EXPECT_EQ(seen, (std::vector<std::string>{"alert answered", "picker closed"}));
}

}  // namespace
