// Key-value coding and observation: registered keys, observers, dependent keys, key paths
// through objects and lists, exact class names, bindings.
#include <gtest/gtest.h>

#include "platform/system/System.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/ClassNames.h"
#include "platform/ui/Dictionary.h"
#include "platform/ui/TextField.h"
#include "tests/ui/UITestClasses.h"

namespace vdz::uitest {
namespace {

class Recorder : public Object {
public:
    struct Call {
        std::string keyPath;
        Object *object;
        KeyValueChange change;
        void *context;
    };
    std::vector<Call> calls;
    void observeValueForKeyPath_ofObject_change_context(const std::string &keyPath, Object *object,
                                                        const KeyValueChange &change, void *context) override {
        calls.push_back({keyPath, object, change, context});
    }
};

// Holds a controller, to follow key paths through it.
class Holder : public Object {
public:
    std::shared_ptr<TestController> controller;
};

// Declares its dependency by overriding the class method, on top of the base class's.
class OverridingController : public TestController {
public:
    std::string prefix;
    std::string label() const { return prefix + name; }
    std::vector<std::string> keyPathsForValuesAffectingValueForKey(const std::string &key) const override {
        auto paths = TestController::keyPathsForValuesAffectingValueForKey(key);
        if (key == "label") {
            paths.push_back("name");
            paths.push_back("prefix");
        }
        return paths;
    }
};

class LocalButton : public Button {};

class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerTestClasses();
        static bool once = [] {
            ClassRegistry::shared().define<Holder>("Holder").property("controller", &Holder::controller);
            ClassRegistry::shared()
                .define<OverridingController, TestController>("OverridingController")
                .property("prefix", &OverridingController::prefix)
                .property("label", &OverridingController::label);
            return true;
        }();
        (void)once;
    }
};

TEST_F(ObjectTest, RegisteredFieldsAreReadAndWrittenByKey) {
    auto c = std::make_shared<TestController>();
    c->setValue_forKey(Value("Bob"), "name");
    c->setValue_forKey(Value(int64_t(1)), "delayed");
    EXPECT_EQ(c->name, "Bob");
    EXPECT_EQ(c->valueForKey("name"), Value("Bob"));
    EXPECT_TRUE(c->valueForKey("isDelayed").boolValue());
    EXPECT_FALSE(c->valueForKey("canAdd").boolValue());

    vdz::system::LogCapture log;
    EXPECT_TRUE(c->valueForKey("noSuchKey").isNull());
    c->setValue_forKey(Value(true), "canAdd");  // read-only: refused, not written
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_NE(log.lines()[0].find("noSuchKey"), std::string::npos);
    EXPECT_NE(log.lines()[1].find("canAdd"), std::string::npos);
}

TEST_F(ObjectTest, ObserverIsToldNewOldAndPriorValuesWithItsContext) {
    auto c = std::make_shared<TestController>();
    auto r = std::make_shared<Recorder>();
    int context = 0;
    c->addObserver_forKeyPath_options_context(r, "name",
                                              KeyValueObservingOptionNew | KeyValueObservingOptionOld |
                                                  KeyValueObservingOptionPrior | KeyValueObservingOptionInitial,
                                              &context);
    ASSERT_EQ(r->calls.size(), 1u);  // the initial call
    c->setValue_forKey(Value("Ann"), "name");
    ASSERT_EQ(r->calls.size(), 3u);
    EXPECT_TRUE(r->calls[1].change.isPrior);
    EXPECT_EQ(r->calls[1].change.oldValue, Value(""));
    EXPECT_FALSE(r->calls[2].change.isPrior);
    EXPECT_EQ(r->calls[2].change.newValue, Value("Ann"));
    EXPECT_EQ(r->calls[2].change.oldValue, Value(""));
    EXPECT_EQ(r->calls[2].object, c.get());
    EXPECT_EQ(r->calls[2].context, &context);
    EXPECT_EQ(r->calls[2].keyPath, "name");

    c->removeObserver_forKeyPath(r.get(), "name");
    c->setValue_forKey(Value("Bea"), "name");
    EXPECT_EQ(r->calls.size(), 3u);
}

TEST_F(ObjectTest, ObserversAreHeldWeakly) {
    auto c = std::make_shared<TestController>();
    auto r = std::make_shared<Recorder>();
    c->addObserver_forKeyPath_options_context(r, "name", KeyValueObservingOptionNew, nullptr);
    std::weak_ptr<Recorder> weak = r;
    r.reset();
    EXPECT_TRUE(weak.expired());
    c->setValue_forKey(Value("Ann"), "name");  // nobody to tell, and no harm
    EXPECT_EQ(c->name, "Ann");
}

TEST_F(ObjectTest, DependentKeysDeclaredInTheRegistryAnnounceTheirKey) {
    auto c = std::make_shared<TestController>();
    auto r = std::make_shared<Recorder>();
    c->addObserver_forKeyPath_options_context(r, "canAdd", KeyValueObservingOptionNew, nullptr);
    c->addObserver_forKeyPath_options_context(r, "isDelayed", KeyValueObservingOptionNew, nullptr);
    c->setValue_forKey(Value("555"), "number");
    ASSERT_EQ(r->calls.size(), 1u);
    EXPECT_EQ(r->calls[0].keyPath, "canAdd");
    EXPECT_EQ(r->calls[0].change.newValue, Value(true));
    c->setValue_forKey(Value(int64_t(1)), "delayed");
    ASSERT_EQ(r->calls.size(), 2u);
    EXPECT_EQ(r->calls[1].keyPath, "isDelayed");
    EXPECT_EQ(r->calls[1].change.newValue, Value(true));
    c->setValue_forKey(Value("x"), "name");  // affects neither
    EXPECT_EQ(r->calls.size(), 2u);
}

TEST_F(ObjectTest, DependentKeysDeclaredByOverridingAddToTheBaseClass) {
    auto c = std::make_shared<OverridingController>();
    auto r = std::make_shared<Recorder>();
    c->addObserver_forKeyPath_options_context(r, "label", KeyValueObservingOptionNew, nullptr);
    c->addObserver_forKeyPath_options_context(r, "canAdd", KeyValueObservingOptionNew, nullptr);
    c->setValue_forKey(Value("Mr "), "prefix");
    c->setValue_forKey(Value("Bob"), "name");
    c->setValue_forKey(Value("1"), "number");  // the base class's declaration still holds
    ASSERT_EQ(r->calls.size(), 3u);
    EXPECT_EQ(r->calls[0].change.newValue, Value("Mr "));
    EXPECT_EQ(r->calls[1].change.newValue, Value("Mr Bob"));
    EXPECT_EQ(r->calls[2].keyPath, "canAdd");
    EXPECT_EQ(c->className(), "OverridingController");
}

TEST_F(ObjectTest, KeyPathsFollowTheObjectsOnTheirWay) {
    auto holder = std::make_shared<Holder>();
    auto first = std::make_shared<TestController>();
    auto second = std::make_shared<TestController>();
    holder->controller = first;
    auto r = std::make_shared<Recorder>();
    holder->addObserver_forKeyPath_options_context(r, "controller.canAdd", KeyValueObservingOptionNew, nullptr);
    first->setValue_forKey(Value("1"), "number");
    ASSERT_EQ(r->calls.size(), 1u);
    EXPECT_EQ(r->calls[0].change.newValue, Value(true));
    EXPECT_EQ(r->calls[0].object, holder.get());

    holder->setValue_forKey(Value(second), "controller");
    ASSERT_EQ(r->calls.size(), 2u);
    EXPECT_EQ(r->calls[1].change.newValue, Value(false));
    first->setValue_forKey(Value(""), "number");  // no longer on the way
    EXPECT_EQ(r->calls.size(), 2u);
    second->setValue_forKey(Value("2"), "number");
    EXPECT_EQ(r->calls.size(), 3u);

    holder->setValue_forKeyPath(Value("Zed"), "controller.name");
    EXPECT_EQ(second->name, "Zed");
    EXPECT_EQ(holder->valueForKeyPath("controller.name"), Value("Zed"));
    EXPECT_TRUE(std::make_shared<Holder>()->valueForKeyPath("controller.name").isNull());
}

TEST_F(ObjectTest, KeyPathsThroughListsGiveOneValuePerElementAndFollowEachElement) {
    auto list = std::make_shared<ArrayController>();
    auto a = Dictionary::dictionaryWithValues({{"name", Value("a")}});
    auto b = Dictionary::dictionaryWithValues({{"name", Value("b")}});
    list->addObjects({Value(a), Value(b)});
    EXPECT_EQ(list->valueForKeyPath("arrangedObjects.name"), Value(Value::List{Value("a"), Value("b")}));
    EXPECT_EQ(list->valueForKeyPath("arrangedObjects.@count"), Value(2));

    auto r = std::make_shared<Recorder>();
    list->addObserver_forKeyPath_options_context(r, "arrangedObjects.name", KeyValueObservingOptionNew, nullptr);
    b->setObject_forKey(Value("B"), "name");
    ASSERT_EQ(r->calls.size(), 1u);
    EXPECT_EQ(r->calls[0].change.newValue, Value(Value::List{Value("a"), Value("B")}));
    auto c = Dictionary::dictionaryWithValues({{"name", Value("c")}});
    list->addObject(Value(c));
    ASSERT_EQ(r->calls.size(), 2u);
    c->setObject_forKey(Value("C"), "name");  // the new element is followed too
    ASSERT_EQ(r->calls.size(), 3u);
    list->removeObject(Value(a));
    r->calls.clear();
    a->setObject_forKey(Value("gone"), "name");  // a removed element is not
    EXPECT_TRUE(r->calls.empty());
}

TEST_F(ObjectTest, EveryClassReportsItsOwnExactName) {
    struct Case {
        std::shared_ptr<Object> object;
        std::string name;
        bool isButton;
    } cases[] = {
        {std::make_shared<Button>(), kButtonClassName, true},
        {std::make_shared<CustomButton>(), "CustomButton", true},
        {std::make_shared<LocalButton>(), "LocalButton", true},
        {std::make_shared<PopUpButton>(), kPopUpButtonClassName, false},
        {std::make_shared<TextField>(), kTextFieldClassName, false},
        {std::make_shared<SearchField>(), kSearchFieldClassName, false},
        {std::make_shared<TestPdeView>(), "TestPdeView", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.object->className(), c.name);
        EXPECT_EQ(c.object->isKindOfClassNamed(kButtonClassName), c.isButton) << c.name;
    }
    // An unregistered subclass keeps the keys of the class it derives from.
    auto local = std::make_shared<LocalButton>();
    local->setValue_forKey(Value("Hi"), "title");
    EXPECT_EQ(local->title(), "Hi");
    EXPECT_TRUE(local->respondsToSelector("setTitle:"));
    EXPECT_FALSE(std::make_shared<TextField>()->respondsToSelector("setTitle:"));
    EXPECT_TRUE(std::make_shared<TestController>()->respondsToSelector("add:"));
    EXPECT_FALSE(std::make_shared<TestController>()->respondsToSelector("remove:"));
}

TEST_F(ObjectTest, DictionaryKeysAreAnyTextAndObservable) {
    auto row = Dictionary::dictionaryWithValues({{"name", Value("Ann")}, {"Id", Value(7)}});
    auto r = std::make_shared<Recorder>();
    row->addObserver_forKeyPath_options_context(r, "phoneNumber", KeyValueObservingOptionNew, nullptr);
    row->setValue_forKey(Value("123"), "phoneNumber");
    EXPECT_EQ(row->valueForKey("Id"), Value(7));
    EXPECT_EQ(row->objectForKey("phoneNumber"), Value("123"));
    ASSERT_EQ(r->calls.size(), 1u);
    row->setObject_forKey(Value(), "phoneNumber");
    EXPECT_FALSE(row->containsKey("phoneNumber"));
    EXPECT_EQ(r->calls.size(), 2u);
    EXPECT_TRUE(row->valueForKey("note").isNull());
}

// A list travels by reference: the value a list controller hands to its observers and a
// table's content binding is the controller's own list, and lists still compare by elements.
TEST_F(ObjectTest, ListValuesAreSharedByCopiesAndCompareByElements) {
    auto list = std::make_shared<ArrayController>();
    list->addObjects({Value("a"), Value("b")});
    Value seen;
    auto watching = list->observeKeyPath("arrangedObjects", [&](const KeyValueChange &c) { seen = c.newValue; });
    list->addObject(Value("c"));
    EXPECT_TRUE(seen.sharesListWith(list->arrangedObjectsValue()));
    EXPECT_EQ(&seen.listValue(), &list->arrangedObjects());

    Value copy = seen, rebuilt(Value::List{Value("a"), Value("b"), Value("c")});
    EXPECT_TRUE(copy.sharesListWith(seen));
    EXPECT_FALSE(rebuilt.sharesListWith(seen));
    EXPECT_EQ(rebuilt, seen);
    EXPECT_NE(Value(Value::List{Value("a")}), seen);
    EXPECT_FALSE(Value("a").sharesListWith(Value("a")));
}

// Some values of a list, as a search keeps them: the same objects in the order asked for,
// other values as they are, positions past the end left out; and the objects live as long as
// the new list does, after the list they were taken from is gone.
TEST_F(ObjectTest, ValuesAtAListsPositionsAreItsObjectsAndOutliveIt) {
    std::weak_ptr<Object> watched;
    Value part;
    {
        auto ann = std::make_shared<Dictionary>(), bea = std::make_shared<Dictionary>();
        ann->setObject_forKey(Value("Ann"), "name");
        watched = ann;
        Value whole(Value::List{Value(ann), Value("text"), Value(bea), Value(7)});
        part = whole.valuesAt({2, 0, 9, 1, 0});
        EXPECT_EQ(part, Value(Value::List{Value(bea), Value(ann), Value("text"), Value(ann)}));
        EXPECT_EQ(part.listValue()[1].objectPointer(), ann.get());
        EXPECT_TRUE(whole.valuesAt({}).listValue().empty());
    }
    ASSERT_FALSE(watched.expired());
    EXPECT_EQ(part.listValue()[1].objectValue()->valueForKey("name"), Value("Ann"));
    EXPECT_TRUE(Value("a").valuesAt({0}).isList());
    EXPECT_TRUE(Value("a").valuesAt({0}).listValue().empty());
    part = Value();
    EXPECT_TRUE(watched.expired());
}

// A row of a list that valuesAt made reads as any object value, also in a list made from that
// list, and compares with the row it was taken from.
TEST_F(ObjectTest, RowsOfValuesAtReadAsTheirObjects) {
    auto ann = std::make_shared<Dictionary>(), bea = std::make_shared<Dictionary>();
    ann->setObject_forKey(Value("Ann"), "name");
    Value whole(Value::List{Value(ann), Value(bea), Value("text")});
    Value part = whole.valuesAt({1, 0, 2}), partOfPart = part.valuesAt({1, 2, 0});
    // The rows themselves, not copies of them.
    for (const Value *borrowed : {&part.listValue()[1], &partOfPart.listValue()[0]}) {
        const Value &row = *borrowed;
        EXPECT_EQ(row.kind(), Value::Kind::Object);
        EXPECT_TRUE(row.isObject());
        EXPECT_TRUE(row.boolValue());
        EXPECT_EQ(row.objectPointer(), ann.get());
        EXPECT_EQ(row.objectValue(), ann);
        EXPECT_EQ(row.objectAs<Dictionary>(), ann);
        EXPECT_EQ(row.objectValue()->valueForKey("name"), Value("Ann"));
        EXPECT_EQ(row.description(), Value(ann).description());
        EXPECT_EQ(row, Value(ann));
        EXPECT_EQ(row, whole.listValue()[0]);
        EXPECT_NE(row, Value(bea));
        EXPECT_NE(row, Value("Ann"));
    }
    EXPECT_EQ(partOfPart, Value(Value::List{Value(ann), Value("text"), Value(bea)}));
    EXPECT_EQ(part.valuesAt({0, 1}), whole.valuesAt({1, 0}));
}

// Whatever way a row leaves a list that valuesAt made, what leaves owns its object: it stays
// valid after that list and the list the rows were taken from are gone (the sanitizer build
// sees a use after free), and the object goes with the last of them.
TEST_F(ObjectTest, RowsLeavingValuesAtOwnTheirObjects) {
    std::weak_ptr<Object> watched;
    Value copied, assigned = Value("was a text"), overwritten, ofPartOfPart, fromObject, selected;
    Value::List vectorCopy, moved;
    {
        auto ann = std::make_shared<Dictionary>();
        ann->setObject_forKey(Value("Ann"), "name");
        watched = ann;
        Value whole(Value::List{Value(7), Value(ann)});
        ann.reset();
        Value part = whole.valuesAt({1, 0}), partOfPart = part.valuesAt({0});
        const Value &row = part.listValue()[0];
        copied = Value(row);
        assigned = row;
        overwritten = partOfPart.listValue()[0];
        overwritten = row;  // a borrowed row over an owning one
        ofPartOfPart = partOfPart.listValue()[0];
        fromObject = Value(row.objectValue());
        vectorCopy = part.listValue();
        Value::List shifting = part.listValue();
        shifting.insert(shifting.begin(), Value("first"));  // the copy's rows move
        moved = std::move(shifting);
        auto list = std::make_shared<ArrayController>();
        list->setContentInArrangedOrder(part);
        list->setSelectionIndexes({0});
        selected = Value(list->selectedObjects());
    }
    ASSERT_FALSE(watched.expired());
    const Value *rows[] = {&copied,        &assigned,  &overwritten, &ofPartOfPart, &fromObject,
                           &vectorCopy[0], &moved[1], &selected.listValue()[0]};
    for (const Value *row : rows) {
        EXPECT_EQ(row->objectPointer(), watched.lock().get());
        EXPECT_EQ(row->objectValue()->valueForKey("name"), Value("Ann"));
    }
    EXPECT_EQ(vectorCopy[1], Value(7));
    copied = assigned = overwritten = ofPartOfPart = fromObject = selected = Value();
    vectorCopy.clear();
    EXPECT_FALSE(watched.expired());
    moved.clear();
    EXPECT_TRUE(watched.expired());
}

// The objects of a list taken once make the same lists that valuesAt makes, from a list of
// objects and other values and from a list that valuesAt made itself (whose rows own no object
// of their own), and what they make keeps the objects after the list and they are gone.
TEST_F(ObjectTest, ListObjectsMakeWhatValuesAtMakes) {
    std::weak_ptr<Object> watched;
    Value kept;
    {
        auto ann = std::make_shared<Dictionary>(), bea = std::make_shared<Dictionary>();
        ann->setObject_forKey(Value("Ann"), "name");
        watched = ann;
        Value whole(Value::List{Value(ann), Value("text"), Value(bea), Value(7)});
        Value borrowed = whole.valuesAt({2, 0, 1});
        const std::vector<uint32_t> positions[] = {{}, {0}, {2, 0, 9, 1, 0, 3}, {3, 2, 1, 0}};
        for (const Value *list : {&whole, &borrowed}) {
            ListObjects objects(*list);
            EXPECT_EQ(objects.size(), list->listValue().size());
            for (const auto &at : positions) {
                Value made = objects.valuesAt(at.data(), at.size());
                EXPECT_EQ(made, list->valuesAt(at));
                // The rows are the very objects, past the end left out.
                size_t row = 0;
                for (uint32_t p : at) {
                    if (p >= list->listValue().size()) continue;
                    ASSERT_LT(row, made.listValue().size());
                    EXPECT_EQ(made.listValue()[row++].objectPointer(), list->listValue()[p].objectPointer());
                }
            }
        }
        const uint32_t annAndBea[] = {1, 0};
        kept = ListObjects(borrowed).valuesAt(annAndBea, 2);
        EXPECT_TRUE(ListObjects(Value("a")).valuesAt(annAndBea, 2).listValue().empty());
        EXPECT_TRUE(ListObjects().valuesAt(annAndBea, 2).listValue().empty());
    }
    ASSERT_FALSE(watched.expired());
    EXPECT_EQ(kept.listValue()[0].objectValue()->valueForKey("name"), Value("Ann"));
    kept = kept.listValue()[0];
    EXPECT_EQ(kept.objectValue()->valueForKey("name"), Value("Ann"));
    kept = Value();
    EXPECT_TRUE(watched.expired());
}

// A value given a row of the very list it holds lets go of the list only once it owns the row.
TEST_F(ObjectTest, AValueTakesARowOfItsOwnValuesAtList) {
    std::weak_ptr<Object> watched;
    Value value;
    {
        auto ann = std::make_shared<Dictionary>();
        ann->setObject_forKey(Value("Ann"), "name");
        watched = ann;
        value = Value(Value::List{Value(ann)}).valuesAt({0, 0}).valuesAt({1});
    }
    value = value.listValue()[0];
    ASSERT_TRUE(value.isObject());
    EXPECT_EQ(value.objectValue()->valueForKey("name"), Value("Ann"));
    value = Value();
    EXPECT_TRUE(watched.expired());
}

TEST_F(ObjectTest, BindingsCarryValuesBothWaysAndNegate) {
    auto c = std::make_shared<TestController>();
    auto field = std::make_shared<TextField>();
    auto button = std::make_shared<Button>();
    field->bind_toObject_withKeyPath("value", c, "number");
    button->bind_toObject_withKeyPath("enabled", c, "canAdd");
    button->bind_toObject_withKeyPath("hidden", c, "!canAdd");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->isHidden());

    EXPECT_TRUE(field->userEdit("4"));  // the user's edit goes to the model
    EXPECT_EQ(c->number, "4");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->isHidden());

    c->setValue_forKey(Value(""), "number");  // the model's change comes to the field
    EXPECT_EQ(field->stringValue(), "");
    EXPECT_FALSE(button->isEnabled());
    field->setStringValue("99");  // a program's change of the field is not an edit
    EXPECT_EQ(c->number, "");

    field->unbind("value");
    c->setValue_forKey(Value("7"), "number");
    EXPECT_EQ(field->stringValue(), "99");
}

TEST_F(ObjectTest, ABindingOutlivedByItsModelDoesNoHarm) {
    auto field = std::make_shared<TextField>();
    {
        auto c = std::make_shared<TestController>();
        field->bind_toObject_withKeyPath("value", c, "name");
        c->setValue_forKey(Value("x"), "name");
        EXPECT_EQ(field->stringValue(), "x");
    }
    EXPECT_TRUE(field->userEdit("y"));  // the edit is taken; there is no model to tell
    EXPECT_EQ(field->stringValue(), "y");
}

}  // namespace
}  // namespace vdz::uitest
