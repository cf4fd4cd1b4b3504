// Loading layouts with an owner: objects by class name, outlets, actions, bindings, delegates,
// formatters; a failed load logs one line and leaves the owner untouched.
#include <gtest/gtest.h>

#include "platform/bundle/Bundle.h"
#include "platform/system/System.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/JsonReader.h"
#include "platform/ui/LayoutLoader.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SecureTextField.h"
#include "platform/ui/TextField.h"
#include "tests/ui/UITestClasses.h"

namespace vdz::uitest {
namespace {

// Counts its living instances, to see what a failed load leaves behind.
class Counted : public Object {
public:
    // Shared by the tests of the process, so they compare it with a value taken beforehand and do
    // not expect a fixed number.
    static inline int alive = 0;
    // An owning pointer: an object whose peer is itself keeps itself alive until someone clears
    // the outlet.
    std::shared_ptr<Object> peer;
    Counted() { ++alive; }
    ~Counted() override { --alive; }
};

class LayoutLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerTestClasses();
        // SetUp runs before each test but the registry is shared, so the static initializer
        // registers Counted a single time.
        static bool once = [] {
            ClassRegistry::shared().define<Counted>("Counted").outlet("peer", &Counted::peer);
            return true;
        }();
        (void)once;
        bundle = testBundle();
        // A fatal failure here makes the test framework skip the test body, so the tests can use
        // the bundle without checking it.
        ASSERT_TRUE(bundle);
    }
    std::shared_ptr<vdz::bundle::Bundle> bundle;
};

// The owner serves only to receive outlets: the loader fills controller and window, and the rest
// of the objects are reached through those two.
TEST_F(LayoutLoaderTest, AllControlsLoadWithAnOwnerThatIsNoToolkitObject) {
    auto owner = std::make_shared<TestOwner>();
    std::vector<std::shared_ptr<Object>> top;
    auto loaded = LayoutLoader::loadLayoutNamed_owner(*bundle, "AllControls", owner, &top);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded.error().empty());
    ASSERT_TRUE(owner->controller);
    ASSERT_TRUE(owner->window);
    EXPECT_EQ(top.size(), 4u);
    auto c = owner->controller;
    // One awake call per loaded object, even though the controller is also handed to the owner.
    EXPECT_EQ(c->awakeCount, 1);
    EXPECT_EQ(c->panel, owner->window);
    ASSERT_TRUE(c->view);
    EXPECT_EQ(c->view->className(), "TestPdeView");
    EXPECT_EQ(owner->window->contentView(), c->view);
    // The title as the layout has it; nothing has been localized at this point.
    EXPECT_EQ(owner->window->title(), "Fax Setting");
    // Loading builds the window without showing it.
    EXPECT_FALSE(owner->window->isVisible());
    EXPECT_EQ(c->recipients->sortDescriptors().size(), 2u);

    // Uses EXPECT because the lambda returns a value and the ASSERT macros work only in functions
    // returning void; the id in the message tells which view was absent.
    auto view = [&](const std::string &id) {
        auto v = owner->window->viewWithIdentifier(id);
        EXPECT_TRUE(v) << id;
        return v;
    };
    EXPECT_EQ(view("nameLabel")->tag(), 5);
    EXPECT_EQ(view("qualityPopup")->tag(), 2);
    EXPECT_TRUE(std::dynamic_pointer_cast<SecureTextField>(view("passwordField")));
    // The layout gives the formatter by class name, so the cast shows that an object of that class
    // was made and attached.
    EXPECT_TRUE(std::dynamic_pointer_cast<DigitsOnly>(std::dynamic_pointer_cast<TextField>(view("numberField"))->formatter()));
    EXPECT_TRUE(std::dynamic_pointer_cast<ScrollView>(view("tableScroll"))->documentView() == view("recipientTable"));
    auto tabs = std::dynamic_pointer_cast<TabView>(view("sourceTabs"));
    EXPECT_EQ(tabs->delegate(), std::dynamic_pointer_cast<TabViewDelegate>(c));
    EXPECT_EQ(tabs->tabViewItemAtIndex(1)->identifier(), "deviceTab");
    auto table = std::dynamic_pointer_cast<TableView>(view("recipientTable"));
    EXPECT_EQ(table->doubleAction(), "tableDoubleClicked:");
    EXPECT_EQ(table->tableColumns().size(), 2u);

    // Bindings are live: the Add button follows the number, both ways through the field.
    auto add = std::dynamic_pointer_cast<Button>(view("addButton"));
    // No number has been entered yet, and the button's enabled state is bound to that.
    EXPECT_FALSE(add->isEnabled());
    // Goes through the path of a user's edit: the digits formatter accepts "5", the binding passes
    // it to the controller, and the button bound there becomes enabled.
    EXPECT_TRUE(std::dynamic_pointer_cast<TextField>(view("numberField"))->userEdit("5"));
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(std::dynamic_pointer_cast<TextField>(view("nameField"))->stringValue(), "");  // the model's value won
    // Actions reach the target by name.
    c->setValue_forKey(Value("Ann"), "name");
    add->performClick();
    // One click shows three links at work: the action adds to the recipients, the table's row
    // count follows them, and the cleared number disables the button again.
    EXPECT_EQ(c->recipients->count(), 1u);
    EXPECT_EQ(table->numberOfRows(), 1);
    EXPECT_FALSE(add->isEnabled());  // the fields were cleared
}

// Here the word "owner" in the layout stands for the object passed in, both as the button's target
// and as the start of binding paths. The "owner" section works the other way round and sets an
// outlet of that object from an id in the layout.
TEST_F(LayoutLoaderTest, AnOwnerThatIsAToolkitObjectCanBeBoundAndTargeted) {
    const char *text = R"({"objects": [
        {"id": "b", "class": "Button", "title": "Go", "target": "owner", "action": "start:",
         "bind": {"enabled": "owner.canAdd", "title": "owner.name"}},
        {"id": "list", "class": "ArrayController", "content": [{"name": "x"}, {"name": "y"}]}],
      "owner": {"recipients": "list"}})";
    auto owner = std::make_shared<TestController>();
    std::vector<std::shared_ptr<Object>> top;
    auto loaded = LayoutLoader::loadFromText(text, "Inline", Instance::of(owner), &top);
    ASSERT_TRUE(loaded) << loaded.error();
    // Top-level objects come back in the order of the "objects" list, so index 0 is the button.
    auto button = std::dynamic_pointer_cast<Button>(top.at(0));
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    // Setting the number is enough to change canAdd, the key the button's enabled state is bound
    // to.
    owner->setValue_forKey(Value("9"), "number");
    owner->setValue_forKey(Value("Start"), "name");
    EXPECT_TRUE(button->isEnabled());
    // The bound name replaces the title "Go" that the layout gave.
    EXPECT_EQ(button->title(), "Start");
    ASSERT_TRUE(owner->recipients);
    // The plain JSON objects of "content" become the controller's objects, and the key path
    // gathers the name of each one in order.
    EXPECT_EQ(owner->recipients->valueForKeyPath("arrangedObjects.name"), Value(Value::List{Value("x"), Value("y")}));
    EXPECT_EQ(owner->awakeCount, 0);  // the owner was not loaded from the layout
}

// Each case has one fault, among them unknown names, missing required parts, wrong types and
// objects that do not fit their place. canAdd is refused under "values" although other layouts
// bind to it, so a key that can be read is not always one that can be set.
TEST_F(LayoutLoaderTest, AFailedLoadLogsOneLineNamingTheFaultAndLeavesTheOwnerUntouched) {
    struct Case {
        const char *layout;
        const char *name;  // what the log line must name
    } cases[] = {
        {R"({"objects": [{"class": "Nope"}]})", "unknown class \"Nope\""},
        {R"({"objects": [{"id": "c", "class": "TestController", "outlets": {"nope": "c"}}]})", "unknown outlet \"nope\""},
        {R"({"objects": [{"id": "c", "class": "TestController"},
            {"class": "Button", "target": "c", "action": "nope:"}]})", "unknown action \"nope:\""},
        {R"({"objects": [{"id": "c", "class": "TestController"},
            {"class": "Button", "bind": {"enabled": "c.nope"}}]})", "unknown key \"nope\""},
        {R"({"objects": [{"class": "TestController", "values": {"nope": 1}}]})", "unknown key \"nope\""},
        {R"({"objects": [{"class": "TestController", "values": {"canAdd": true}}]})", "unknown key \"canAdd\""},
        {R"({"objects": [{"class": "Button", "bind": {"nope": "c.name"}}]})", "unknown binding \"nope\""},
        {R"({"objects": [{"id": "c", "class": "TestController", "outlets": {"panel": "ghost"}}]})", "no id \"ghost\""},
        {R"({"objects": [{"id": "c", "class": "TestController"}], "owner": {"nope": "c"}})", "unknown outlet \"nope\" of the owner"},
        {R"({"objects": [{"id": "c", "class": "TestController"}], "owner": {"window": "c"}})", "cannot hold the object \"c\""},
        {R"({"objects": [{"class": "Button", "titel": "x"}]})", "unknown attribute \"titel\" of class Button"},
        {R"({"objects": [{"id": "x", "class": "Button"}, {"id": "x", "class": "Button"}]})", "two objects have the id \"x\""},
        {R"({"objects": [{"class": "TextField", "formatter": "Nope"}]})", "unknown formatter class \"Nope\""},
        {R"({"objects": [{"id": "l", "class": "ArrayController"}, {"class": "TabView", "delegate": "l"}]})", "is not a tab view delegate"},
        {R"({"objects": [{"class": "Panel", "content": {"class": "ArrayController"}}]})", "which is not a view"},
        {R"({"objects": [{"class": "Button", "action": "add:"}]})", "has no \"target\""},
        {R"({"objects": [ {"class": "Button" )", "not valid JSON"},
        {R"({"objects": [{"class": "TableView", "doubleAction": "twice:"}]})", "the doubleAction of class TableView has no \"target\""},
        {R"({"objects": [{"class": "Button", "type": "round"}]})", "unknown button type \"round\" of class Button"},
        {R"({"objects": [{"class": "Button", "state": "on"}]})", "attribute \"state\" of class Button is not an integer"},
        {R"({"objects": [{"class": "PopUpButton", "items": ["Fine", {"tag": 2}]}]})", "an object of class MenuItem has no \"title\""},
        {R"({"objects": [{"class": "PopUpButton", "items": [{"title": "Fine", "colour": 1}]}]})", "unknown attribute \"colour\" of class MenuItem"},
        {R"({"objects": [{"class": "TableView", "columns": [{"class": "Button"}]}]})", "is of class Button, which is not a table column"},
        {R"({"objects": [{"class": "TableView", "columns": {"title": "x"}}]})", "\"columns\" of class TableView is not a list"},
        {R"({"objects": [{"class": "ArrayController", "sortDescriptors": [{"ascending": false}]}]})", "a sort descriptor without \"key\""},
        {R"({"objects": [{"class": "TabView", "delegate": "ghost"}]})", "no id \"ghost\""},
        {R"({"objects": [{"class": "View", "frame": [0, 0, 10]}]})", "attribute \"frame\" of class View is not [x, y, width, height]"},
    };
    for (const auto &c : cases) {
        auto owner = std::make_shared<TestOwner>();
        // Taken anew for each case, so one that leaves an object behind does not make the later
        // ones fail too.
        int aliveBefore = Counted::alive;
        std::string text = c.layout;
        // Each case also holds an object that would stay if the failed load kept anything.
        auto at = text.find("[");
        // The object names itself as its peer, a cycle that reference counting alone never frees.
        // The count returns to its old value only if the failed load takes the outlet back. The
        // new text ends in a comma, which fits because the list in each case has an element to
        // follow it.
        if (at != std::string::npos) text.insert(at + 1, R"({"id": "k", "class": "Counted", "outlets": {"peer": "k"}}, )");
        // Has to exist before the load, as it is to catch the line written during it.
        vdz::system::LogCapture log;
        auto loaded = LayoutLoader::loadFromText(text, "Bad", Instance::of(owner));
        EXPECT_FALSE(loaded) << c.layout;
        // Stops the test if the count differs, because the next line reads the first entry.
        ASSERT_EQ(log.lines().size(), 1u) << c.layout;
        std::string line = log.lines()[0];
        // Fixes the start of the line; the case's own text may then appear anywhere after it.
        EXPECT_EQ(line.rfind("Layout \"Bad\" did not load: ", 0), 0u) << line;
        EXPECT_NE(line.find(c.name), std::string::npos) << line;
        // The caller gets the very text that was logged, so the two cannot tell different stories.
        EXPECT_EQ(loaded.error(), line);
        // Checked even where the "owner" section is the faulty part, so no outlet of the owner may
        // be set before the whole layout is known to load.
        EXPECT_FALSE(owner->controller);
        EXPECT_FALSE(owner->window);
        EXPECT_EQ(Counted::alive, aliveBefore) << c.layout;
    }
}

// Keeps the failed result while a second load succeeds and reads it only afterwards; an error text
// shared between loads would have been emptied or replaced by then.
TEST_F(LayoutLoaderTest, EachLoadAnswersItsOwnResult) {
    auto owner = std::make_shared<TestOwner>();
    vdz::system::LogCapture log;
    auto failed = LayoutLoader::loadFromText(R"({"objects": [{"class": "Nope"}]})", "First", Instance::of(owner));
    auto loaded = LayoutLoader::loadFromText(R"({"objects": [{"class": "Button"}]})", "Second", Instance::of(owner));
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(loaded.error().empty());
    // A later load does not touch what an earlier one answered.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Layout \"First\" did not load: unknown class \"Nope\"");
    // One entry in all: the load that succeeded wrote nothing to the log.
    EXPECT_EQ(log.lines(), std::vector<std::string>{failed.error()});
}

// A front end learns from the registry what a class shows, its superclasses' attributes first.
TEST_F(LayoutLoaderTest, TheRegistryTellsWhatEachClassTakesFromALayout) {
    // Returns the names in the registry's order, which the comparisons check along with the names.
    auto names = [](const char *cls) {
        std::vector<std::string> out;
        for (const LayoutAttribute *a : ClassRegistry::shared().classNamed(cls)->layoutAttributes()) out.push_back(a->name);
        return out;
    };
    EXPECT_EQ(names("TableView"), (std::vector<std::string>{"frame", "tag", "hidden", "enabled", "subviews", "target", "action",
                                                             "doubleAction", "allowsMultipleSelection", "allowsEmptySelection",
                                                             "columns"}));
    // A subclass that registers nothing of its own takes what its superclass takes.
    EXPECT_EQ(names("SecureTextField"), names("TextField"));
    const ClassInfo *popup = ClassRegistry::shared().classNamed("PopUpButton");
    const LayoutAttribute *items = popup->layoutAttribute("items");
    ASSERT_TRUE(items);
    // Together these describe a popup's items: an element without a "class" is made as a MenuItem,
    // and a bare text such as "Fine" is read as an item with that title.
    EXPECT_EQ(items->type, LayoutType::Children);
    EXPECT_EQ(items->defaultClass, "MenuItem");
    EXPECT_EQ(items->shorthand, "title");
    // An index means nothing until the items exist, so it is applied after the children.
    EXPECT_EQ(popup->layoutAttribute("selectedIndex")->stage, LayoutStage::AfterChildren);
    const LayoutAttribute *type = ClassRegistry::shared().classNamed("Button")->layoutAttribute("type");
    ASSERT_TRUE(type);
    EXPECT_EQ(type->type, LayoutType::Choice);
    std::vector<std::string> choices;
    // Only the names are compared; the values that go with them stay unchecked.
    for (const auto &[name, value] : type->choices) choices.push_back(name);
    EXPECT_EQ(choices, (std::vector<std::string>{"push", "checkbox", "radio"}));
    // A window is shown last, once the loaded objects have had their awake call and are ready to
    // be seen.
    EXPECT_EQ(ClassRegistry::shared().classNamed("Window")->layoutAttribute("visible")->stage, LayoutStage::AfterAwake);
    // Asking for an attribute that the class does not take gives null, not an error.
    EXPECT_FALSE(ClassRegistry::shared().classNamed("ArrayController")->layoutAttribute("frame"));
}

// A shelf of labelled items: a class of the tests that registers its layout attributes and
// its children's hook beside its keys, and the loader takes them with nothing else to change.
class ShelfItem : public Object {
public:
    std::string label;
    int64_t weight = 0;
};
// Writes down each call the loader makes, so a test can check the sequence and not just the final
// values.
class Shelf : public View {
public:
    std::string caption;
    std::vector<std::shared_ptr<ShelfItem>> items;
    // -1 until a layout chooses an item.
    int64_t chosen = -1;
    std::vector<std::string> order;  // what was set, in the order it was set
    // Returns the fault as the end of a sentence, or an empty text when the caption is accepted.
    // The loader puts the attribute and class in front, giving: attribute "caption" of class Shelf
    // is empty.
    std::string setCaption(const std::string &text) {
        if (text.empty()) return "is empty";
        caption = text;
        order.push_back("caption");
        return {};
    }
    // Reads the label at once, so the expected "item Hammer" also shows that a child's own
    // attributes are set before it is handed to its parent.
    void add(const std::shared_ptr<ShelfItem> &item) {
        items.push_back(item);
        order.push_back("item " + item->label);
    }
    // Records how many items are present at the call: 2 when the children came first, 0 if the
    // index had been applied too early.
    void choose(int64_t index) {
        chosen = index;
        order.push_back("chosen with " + std::to_string(items.size()) + " items");
    }
};

// Registers both classes, loads a shelf that uses each registered attribute, then tries faults
// that the loader must word from the registration alone.
TEST_F(LayoutLoaderTest, AClassThatRegistersAttributesAndChildrenIsLoadedByThem) {
    static bool once = [] {
        // required() makes a missing label a fault of the load, while an item without a weight
        // keeps 0.
        ClassRegistry::shared().define<ShelfItem>("ShelfItem").layoutText("label", [](ShelfItem &i, const std::string &t) {
            i.label = t;
        }).required().layoutInteger("weight", [](ShelfItem &i, int64_t w) { i.weight = w; });
        // Naming View as the superclass lets a shelf take "frame" and "subviews" too. "chosen" is
        // registered first and yet applied last, because its stage decides and not its place. For
        // the children, the texts give the wording of the error, the class made by default and the
        // attribute that a bare text fills.
        ClassRegistry::shared()
            .define<Shelf, View>("Shelf")
            .layoutInteger("chosen", &Shelf::choose, LayoutStage::AfterChildren)
            .layoutText("caption", &Shelf::setCaption)
            .layoutChildren<ShelfItem>("items", "a shelf item", "ShelfItem", &Shelf::add, "label");
        return true;
    }();
    (void)once;
    std::vector<std::shared_ptr<Object>> top;
    // "chosen" also stands ahead of the caption and the items in the text, so the order of the
    // JSON keys cannot be what produces the expected sequence.
    auto loaded = LayoutLoader::loadFromText(
        R"({"objects": [{"id": "shelf", "class": "Shelf", "chosen": 1, "caption": "Tools", "frame": [1, 2, 3, 4],
             "items": ["Hammer", {"label": "Saw", "weight": 3}], "subviews": [{"class": "Button", "title": "Take"}]}]})",
        "Shelf", Instance(), &top);
    ASSERT_TRUE(loaded) << loaded.error();
    auto shelf = std::dynamic_pointer_cast<Shelf>(top.at(0));
    ASSERT_TRUE(shelf);
    // The id of the layout becomes the view's identifier.
    EXPECT_EQ(shelf->identifier(), "shelf");
    EXPECT_EQ(shelf->frame(), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(shelf->subviews().size(), 1u);
    ASSERT_EQ(shelf->items.size(), 2u);
    // The second item is written as an object with a weight; the first is a bare text that fills
    // the label.
    EXPECT_EQ(shelf->items[1]->weight, 3);
    // Attributes first, then the children, then what needs the children.
    EXPECT_EQ(shelf->order, (std::vector<std::string>{"caption", "item Hammer", "item Saw", "chosen with 2 items"}));

    // An explicit "class" overrides the default one and is then checked against the kind the list
    // takes, which is how a View gets refused as a shelf item. 1.5 is refused and not rounded.
    struct Case {
        const char *layout, *line;
    } cases[] = {
        {R"({"objects": [{"class": "Shelf", "caption": ""}]})", "attribute \"caption\" of class Shelf is empty"},
        {R"({"objects": [{"class": "Shelf", "caption": 5}]})", "attribute \"caption\" of class Shelf is not a text"},
        {R"({"objects": [{"class": "Shelf", "items": [{"weight": 1}]}]})", "an object of class ShelfItem has no \"label\""},
        {R"({"objects": [{"class": "Shelf", "items": [{"class": "View"}]}]})",
         "an element of \"items\" of class Shelf is of class View, which is not a shelf item"},
        {R"({"objects": [{"class": "Shelf", "chosen": 1.5}]})", "attribute \"chosen\" of class Shelf is not an integer"},
    };
    for (const auto &c : cases) {
        vdz::system::LogCapture log;
        auto failed = LayoutLoader::loadFromText(c.layout, "Shelf", Instance());
        // Compares the whole line, so nothing may follow the fault either.
        EXPECT_EQ(failed.error(), std::string("Layout \"Shelf\" did not load: ") + c.line) << c.layout;
    }
}

// Four entries leave three items, because the second "Standard" displaces the first. Index 2
// therefore means the last "Standard" and not "Superfine", which is third in the layout's list.
TEST_F(LayoutLoaderTest, PopupItemsAreTextsOrItemsAndTheSelectionFollowsThem) {
    std::vector<std::shared_ptr<Object>> top;
    auto loaded = LayoutLoader::loadFromText(
        R"({"objects": [{"class": "PopUpButton", "selectedIndex": 2, "items": ["Standard",
             {"title": "Fine", "tag": 7, "represented": {"dpi": 200}, "enabled": false}, "Superfine", "Standard"]}]})",
        "Popup", Instance(), &top);
    ASSERT_TRUE(loaded) << loaded.error();
    auto popup = std::dynamic_pointer_cast<PopUpButton>(top.at(0));
    ASSERT_TRUE(popup);
    // Titles are unique in a popup: the second "Standard" took the place of the first.
    EXPECT_EQ(popup->itemTitles(), (std::vector<std::string>{"Fine", "Superfine", "Standard"}));
    auto fine = popup->itemWithTitle("Fine");
    EXPECT_EQ(fine->tag(), 7);
    EXPECT_FALSE(fine->isEnabled());
    // The nested JSON object arrives as an object whose values are read by key.
    EXPECT_EQ(fine->representedObject().objectValue()->valueForKey("dpi"), Value(200));
    // An item knows the popup it was added to.
    EXPECT_EQ(fine->popUpButton(), popup);
    EXPECT_EQ(popup->indexOfSelectedItem(), 2);
}

// Nesting has a limit of its own, well short of the stack: deeper layouts are refused with
// the one line of any bad layout, at the limit they load.
TEST_F(LayoutLoaderTest, NestingDeeperThanTheLimitIsRefusedWithOneLine) {
    // Each view adds two levels, its object and its "subviews" list. With a limit of 128 the
    // deepest layout that loads has (128 - 2) / 2 = 63 views, as 2 + 63 * 2 = 128.
    auto views = [](size_t levels) {
        // The document's own two levels, then two a view; the Counted object shows whether
        // anything stays after a refusal.
        std::string s = R"({"objects": [{"class": "Counted"}, )";
        for (size_t i = 0; i < levels; ++i) s += R"({"class": "View", "subviews": [)";
        for (size_t i = 0; i < levels; ++i) s += "]}";
        return s + "]}";
    };
    // Builds empty arrays inside each other, so the number passed is exactly the number of levels
    // they add.
    auto values = [](size_t levels) {
        return R"({"objects": [{"class": "Dictionary", "values": {"v": )" + std::string(levels, '[') + std::string(levels, ']') +
               "}}]}";
    };
    // The document's own three levels and the values object, then the arrays.
    const size_t arraysAtLimit = kLayoutMaxDepth - 4;
    struct Case {
        std::string name, layout;
        bool loads;
    } cases[] = {
        {"20000 nested subviews", views(20000), false},
        {"values nested 100000 deep", values(100000), false},
        {"values one level too deep", values(arraysAtLimit + 1), false},
        {"values at the limit", values(arraysAtLimit), true},
        {"views at the limit", views((kLayoutMaxDepth - 2) / 2), true},
    };
    for (const auto &c : cases) {
        int aliveBefore = Counted::alive;
        vdz::system::LogCapture log;
        // Declared inside the loop, so the objects of a case that loads are released before the
        // next case takes its count.
        std::vector<std::shared_ptr<Object>> top;
        EXPECT_EQ(static_cast<bool>(LayoutLoader::loadFromText(c.layout, "Deep", Instance(), &top)), c.loads) << c.name;
        if (c.loads) {
            // The message after << is evaluated only when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(log.lines().empty()) << c.name << ": " << log.lines().front();
            continue;
        }
        ASSERT_EQ(log.lines().size(), 1u) << c.name;
        EXPECT_EQ(log.lines()[0].rfind("Layout \"Deep\" did not load: not valid JSON: line 1, column ", 0), 0u) << log.lines()[0];
        EXPECT_NE(log.lines()[0].find("nested deeper than 128 levels"), std::string::npos) << log.lines()[0];
        EXPECT_EQ(Counted::alive, aliveBefore) << c.name;
    }
}

TEST_F(LayoutLoaderTest, AMissingLayoutFileDoesNotLoad) {
    auto owner = std::make_shared<TestOwner>();
    vdz::system::LogCapture log;
    EXPECT_FALSE(LayoutLoader::loadLayoutNamed_owner(*bundle, "NoSuchLayout", owner));
    // Counted before the second load below, which may add a line of its own.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Layout \"NoSuchLayout\" did not load: no layout file"), std::string::npos);
    // The line names the file that was looked for, not just the layout.
    EXPECT_NE(log.lines()[0].find("NoSuchLayout.json"), std::string::npos);
    // Names that would leave the layouts folder find nothing.
    EXPECT_FALSE(LayoutLoader::loadLayoutNamed_owner(*bundle, "../Info", owner));
    // Covers both attempts, since they were given the same owner.
    EXPECT_FALSE(owner->controller);
}

// "top" is the sole holder of the two objects, which have no peers; leaving the inner block must
// free them, so the loader may not keep references of its own.
TEST_F(LayoutLoaderTest, LoadedObjectsGoWhenNothingHoldsThem) {
    int before = Counted::alive;
    {
        std::vector<std::shared_ptr<Object>> top;
        ASSERT_TRUE(LayoutLoader::loadFromText(R"({"objects": [{"class": "Counted"}, {"class": "Counted"}]})", "Free",
                                               Instance(), &top));
        // Both have to be alive here, or the check after the block would also pass for a load that
        // made nothing.
        EXPECT_EQ(Counted::alive, before + 2);
    }
    EXPECT_EQ(Counted::alive, before);
}

}  // namespace
}  // namespace vdz::uitest
