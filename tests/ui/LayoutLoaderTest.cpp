// Loading layouts with an owner: objects by class name, outlets, actions, bindings, delegates,
// formatters; a failed load logs one line and leaves the owner untouched.
#include <gtest/gtest.h>

#include "platform/bundle/Bundle.h"
#include "platform/system/System.h"
#include "platform/ui/DatePicker.h"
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
    static inline int alive = 0;
    std::shared_ptr<Object> peer;
    Counted() { ++alive; }
    ~Counted() override { --alive; }
};

class LayoutLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerTestClasses();
        static bool once = [] {
            ClassRegistry::shared().define<Counted>("Counted").outlet("peer", &Counted::peer);
            return true;
        }();
        (void)once;
        bundle = testBundle();
        ASSERT_TRUE(bundle);
    }
    std::shared_ptr<vdz::bundle::Bundle> bundle;
};

TEST_F(LayoutLoaderTest, AllControlsLoadWithAnOwnerThatIsNoToolkitObject) {
    auto owner = std::make_shared<TestOwner>();
    std::vector<std::shared_ptr<Object>> top;
    ASSERT_TRUE(LayoutLoader::loadLayoutNamed_owner(*bundle, "AllControls", owner, &top)) << LayoutLoader::lastError();
    EXPECT_TRUE(LayoutLoader::lastError().empty());
    ASSERT_TRUE(owner->controller);
    ASSERT_TRUE(owner->window);
    EXPECT_EQ(top.size(), 4u);
    auto c = owner->controller;
    EXPECT_EQ(c->awakeCount, 1);
    EXPECT_EQ(c->panel, owner->window);
    ASSERT_TRUE(c->view);
    EXPECT_EQ(c->view->className(), "TestPdeView");
    EXPECT_EQ(owner->window->contentView(), c->view);
    EXPECT_EQ(owner->window->title(), "Fax Setting");
    EXPECT_FALSE(owner->window->isVisible());
    EXPECT_EQ(c->recipients->sortDescriptors().size(), 2u);

    auto view = [&](const std::string &id) {
        auto v = owner->window->viewWithIdentifier(id);
        EXPECT_TRUE(v) << id;
        return v;
    };
    EXPECT_EQ(view("nameLabel")->tag(), 5);
    EXPECT_EQ(view("qualityPopup")->tag(), 2);
    EXPECT_TRUE(std::dynamic_pointer_cast<SecureTextField>(view("passwordField")));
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
    EXPECT_FALSE(add->isEnabled());
    EXPECT_TRUE(std::dynamic_pointer_cast<TextField>(view("numberField"))->userEdit("5"));
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(std::dynamic_pointer_cast<TextField>(view("nameField"))->stringValue(), "");  // the model's value won
    // Actions reach the target by name.
    c->setValue_forKey(Value("Ann"), "name");
    add->performClick();
    EXPECT_EQ(c->recipients->count(), 1u);
    EXPECT_EQ(table->numberOfRows(), 1);
    EXPECT_FALSE(add->isEnabled());  // the fields were cleared
}

TEST_F(LayoutLoaderTest, AnOwnerThatIsAToolkitObjectCanBeBoundAndTargeted) {
    const char *text = R"({"objects": [
        {"id": "b", "class": "Button", "title": "Go", "target": "owner", "action": "start:",
         "bind": {"enabled": "owner.canAdd", "title": "owner.name"}},
        {"id": "list", "class": "ArrayController", "content": [{"name": "x"}, {"name": "y"}]}],
      "owner": {"recipients": "list"}})";
    auto owner = std::make_shared<TestController>();
    std::vector<std::shared_ptr<Object>> top;
    ASSERT_TRUE(LayoutLoader::loadFromText(text, "Inline", Instance::of(owner), &top)) << LayoutLoader::lastError();
    auto button = std::dynamic_pointer_cast<Button>(top.at(0));
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    owner->setValue_forKey(Value("9"), "number");
    owner->setValue_forKey(Value("Start"), "name");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->title(), "Start");
    ASSERT_TRUE(owner->recipients);
    EXPECT_EQ(owner->recipients->valueForKeyPath("arrangedObjects.name"), Value(Value::List{Value("x"), Value("y")}));
    EXPECT_EQ(owner->awakeCount, 0);  // the owner was not loaded from the layout
}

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
    };
    for (const auto &c : cases) {
        auto owner = std::make_shared<TestOwner>();
        int aliveBefore = Counted::alive;
        std::string text = c.layout;
        // Each case also holds an object that would stay if the failed load kept anything.
        auto at = text.find("[");
        if (at != std::string::npos) text.insert(at + 1, R"({"id": "k", "class": "Counted", "outlets": {"peer": "k"}}, )");
        vdz::system::LogCapture log;
        EXPECT_FALSE(LayoutLoader::loadFromText(text, "Bad", Instance::of(owner))) << c.layout;
        ASSERT_EQ(log.lines().size(), 1u) << c.layout;
        std::string line = log.lines()[0];
        EXPECT_EQ(line.rfind("Layout \"Bad\" did not load: ", 0), 0u) << line;
        EXPECT_NE(line.find(c.name), std::string::npos) << line;
        EXPECT_EQ(LayoutLoader::lastError(), line);
        EXPECT_FALSE(owner->controller);
        EXPECT_FALSE(owner->window);
        EXPECT_EQ(Counted::alive, aliveBefore) << c.layout;
    }
}

TEST_F(LayoutLoaderTest, AMissingLayoutFileDoesNotLoad) {
    auto owner = std::make_shared<TestOwner>();
    vdz::system::LogCapture log;
    EXPECT_FALSE(LayoutLoader::loadLayoutNamed_owner(*bundle, "NoSuchLayout", owner));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Layout \"NoSuchLayout\" did not load: no layout file"), std::string::npos);
    EXPECT_NE(log.lines()[0].find("NoSuchLayout.json"), std::string::npos);
    // Names that would leave the layouts folder find nothing.
    EXPECT_FALSE(LayoutLoader::loadLayoutNamed_owner(*bundle, "../Info", owner));
    EXPECT_FALSE(owner->controller);
}

TEST_F(LayoutLoaderTest, LoadedObjectsGoWhenNothingHoldsThem) {
    int before = Counted::alive;
    {
        std::vector<std::shared_ptr<Object>> top;
        ASSERT_TRUE(LayoutLoader::loadFromText(R"({"objects": [{"class": "Counted"}, {"class": "Counted"}]})", "Free",
                                               Instance(), &top));
        EXPECT_EQ(Counted::alive, before + 2);
    }
    EXPECT_EQ(Counted::alive, before);
}

}  // namespace
}  // namespace vdz::uitest
