// List controllers: sorting, arranged order, selection and its notifications.
#include <gtest/gtest.h>

#include "platform/ui/ArrayController.h"
#include "platform/ui/Dictionary.h"
#include "tests/ui/UITestClasses.h"

namespace vdz::uitest {
namespace {

std::shared_ptr<Dictionary> row(const std::string &name, const std::string &number) {
    return Dictionary::dictionaryWithValues({{"name", Value(name)}, {"phoneNumber", Value(number)}});
}

std::vector<std::string> names(const ArrayController &list, const char *key = "name") {
    std::vector<std::string> out;
    for (const auto &v : list.arrangedObjects()) out.push_back(v.objectValue()->valueForKey(key).stringValue());
    return out;
}

std::vector<SortDescriptor> faxOrder() {
    return {SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("name", false),
            SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("phoneNumber", false)};
}

// Counts the announcements of each key.
struct Counter {
    std::map<std::string, int> counts;
    std::vector<std::shared_ptr<Observation>> handles;
    Counter(ArrayController &list, std::initializer_list<const char *> keys) {
        for (const char *k : keys)
            handles.push_back(list.observeKeyPath(k, [this, key = std::string(k)](const KeyValueChange &) { ++counts[key]; }));
    }
};

TEST(ArrayController, SortsByNameThenNumberDescendingWithoutRegardToCase) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> rows;
        std::vector<std::string> expected;  // name/number in shown order
    } cases[] = {
        {{{"anna", "1"}, {"Bob", "2"}}, {"Bob/2", "anna/1"}},
        {{{"adam", "1"}, {"Ben", "1"}, {"carl", "1"}}, {"carl/1", "Ben/1", "adam/1"}},
        {{{"Sam", "100"}, {"sam", "9"}, {"Sam", "2"}}, {"sam/9", "Sam/2", "Sam/100"}},
        {{{"x", "b"}, {"x", "B"}, {"x", "a"}}, {"x/b", "x/B", "x/a"}},  // equal under the comparison: insertion order
    };
    for (const auto &c : cases) {
        ArrayController list;
        list.setSortDescriptors(faxOrder());
        for (const auto &[n, p] : c.rows) list.addObject(Value(row(n, p)));
        std::vector<std::string> shown;
        for (const auto &v : list.arrangedObjects()) {
            auto d = v.objectAs<Dictionary>();
            shown.push_back(d->objectForKey("name").stringValue() + "/" + d->objectForKey("phoneNumber").stringValue());
        }
        EXPECT_EQ(shown, c.expected);
        EXPECT_EQ(list.content().size(), c.rows.size());
    }
}

TEST(ArrayController, CaseSensitiveAndAscendingSortsDiffer) {
    ArrayController list;
    for (const char *n : {"b", "C", "a"}) list.addObject(Value(row(n, "")));
    EXPECT_EQ(names(list), (std::vector<std::string>{"b", "C", "a"}));  // no sort: insertion order
    list.setSortDescriptors({SortDescriptor::sortDescriptorWithKey_ascending("name", true)});
    EXPECT_EQ(names(list), (std::vector<std::string>{"C", "a", "b"}));
    list.setSortDescriptors({SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("name", true)});
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b", "C"}));
}

TEST(ArrayController, SelectionNotificationsComeOncePerChange) {
    ArrayController list;
    list.setSortDescriptors(faxOrder());
    Counter counter(list, {"selectedObjects", "arrangedObjects", "selectionIndexes"});
    auto ann = row("Ann", "1"), bob = row("Bob", "2"), cid = row("Cid", "3");
    list.addObjects({Value(ann), Value(bob), Value(cid)});
    EXPECT_EQ(counter.counts["arrangedObjects"], 1);
    EXPECT_EQ(counter.counts["selectedObjects"], 0);  // inserted objects are not selected

    EXPECT_TRUE(list.setSelectionIndexes({0, 2}));  // Cid and Ann
    EXPECT_EQ(counter.counts["selectedObjects"], 1);
    EXPECT_EQ(list.selectedObjects(), (Value::List{Value(cid), Value(ann)}));
    EXPECT_FALSE(list.setSelectionIndexes({0, 2}));  // no change, no announcement
    EXPECT_EQ(counter.counts["selectedObjects"], 1);

    // A new object takes its sorted place; the selection stays with its objects.
    auto bea = row("Bea", "4");
    list.addObject(Value(bea));
    EXPECT_EQ(names(list), (std::vector<std::string>{"Cid", "Bob", "Bea", "Ann"}));
    EXPECT_EQ(list.selectionIndexes(), (std::vector<size_t>{0, 3}));
    EXPECT_EQ(list.selectedObjects(), (Value::List{Value(cid), Value(ann)}));

    list.removeObjects(list.selectedObjects());
    EXPECT_TRUE(list.selectedObjects().empty());
    EXPECT_EQ(names(list), (std::vector<std::string>{"Bob", "Bea"}));
    int selectedBefore = counter.counts["selectedObjects"];
    list.removeAllObjects();
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(counter.counts["selectedObjects"], selectedBefore);  // nothing was selected
    EXPECT_EQ(list.selectionIndex(), -1);
}

TEST(ArrayController, RemovingOneOrSeveralByArrangedIndex) {
    ArrayController list;
    list.setSortDescriptors(faxOrder());
    for (const char *n : {"a", "b", "c", "d"}) list.addObject(Value(row(n, "")));
    list.removeObjectAtArrangedObjectIndex(0);  // d
    EXPECT_EQ(names(list), (std::vector<std::string>{"c", "b", "a"}));
    list.removeObjectsAtArrangedObjectIndexes({0, 2, 9});  // c and a; 9 is past the end
    EXPECT_EQ(names(list), (std::vector<std::string>{"b"}));
}

TEST(ArrayController, SelectionOptionsOfThePlatform) {
    ArrayController list;
    list.setSelectsInsertedObjects(true);
    auto a = row("a", ""), b = row("b", "");
    list.addObject(Value(a));
    EXPECT_EQ(list.selectedObjects(), (Value::List{Value(a)}));
    list.addObject(Value(b));
    EXPECT_EQ(list.selectedObjects(), (Value::List{Value(b)}));

    ArrayController avoiding;
    avoiding.setAvoidsEmptySelection(true);
    avoiding.addObjects({Value(a), Value(b)});
    EXPECT_EQ(avoiding.selectionIndexes(), (std::vector<size_t>{0}));
    avoiding.setSelectionIndexes({});
    EXPECT_EQ(avoiding.selectionIndexes(), (std::vector<size_t>{0}));

    ArrayController plain;
    plain.addObjects({Value(a), Value(b)});
    plain.setSelectionIndexes({1, 5});
    EXPECT_EQ(plain.selectionIndexes(), (std::vector<size_t>{1}));
    EXPECT_EQ(plain.valueForKey("selectionIndexes"), Value(Value::List{Value(1)}));
    plain.setValue_forKey(Value(Value::List{Value(0), Value(1)}), "selectionIndexes");
    EXPECT_EQ(plain.selectedObjects().size(), 2u);
    EXPECT_TRUE(plain.valueForKey("canRemove").boolValue());
}

TEST(ArrayController, IdenticalRecordsAreDistinctObjects) {
    // Two records with the same name and number (a duplicate the user allowed) are two rows.
    ArrayController list;
    list.setSortDescriptors(faxOrder());
    auto first = row("Ann", "1"), second = row("Ann", "1");
    list.addObjects({Value(first), Value(second)});
    list.setSelectionIndexes({1});
    EXPECT_EQ(list.selectedObjects(), (Value::List{Value(second)}));
    list.removeObject(Value(second));
    ASSERT_EQ(list.count(), 1u);
    EXPECT_EQ(list.arrangedObjects()[0], Value(first));
}

}  // namespace
}  // namespace vdz::uitest
