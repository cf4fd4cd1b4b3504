// List controllers: sorting, arranged order, selection and its notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/ui/ArrayController.h"
#include "platform/ui/Dictionary.h"
#include "platform/ui/SortKeySource.h"
#include "tests/ui/UITestClasses.h"

namespace vdz::uitest {
namespace {

// Each call makes a new object, so two rows with the same texts are still two different rows to
// the list.
std::shared_ptr<Dictionary> row(const std::string &name, const std::string &number) {
    return Dictionary::dictionaryWithValues({{"name", Value(name)}, {"phoneNumber", Value(number)}});
}

// Reads the rows in shown order, not in content order, so the tests below can compare what the
// user would see.
std::vector<std::string> names(const ArrayController &list, const char *key = "name") {
    std::vector<std::string> out;
    for (const auto &v : list.arrangedObjects()) out.push_back(v.objectValue()->valueForKey(key).stringValue());
    return out;
}

// Both keys sort descending and without regard to case, so "Cid" is shown above "Ann", and for
// equal names the number that is greater as text comes first.
std::vector<SortDescriptor> faxOrder() {
    return {SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("name", false),
            SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("phoneNumber", false)};
}

// Counts the announcements of each key.
struct Counter {
    // Declared before handles and so destroyed after them: the observations are given up while the
    // map they write to still exists.
    std::map<std::string, int> counts;
    std::vector<std::shared_ptr<Observation>> handles;
    Counter(ArrayController &list, std::initializer_list<const char *> keys) {
        // The callbacks hold the address of this counter, so it must not be copied or moved while
        // its handles live. The key is captured as a string of its own, and its count starts from
        // 0 at the first announcement.
        for (const char *k : keys)
            handles.push_back(list.observeKeyPath(k, [this, key = std::string(k)](const KeyValueChange &) { ++counts[key]; }));
    }
};

TEST(ArrayController, SortsByNameThenNumberDescendingWithoutRegardToCase) {
    // In the third case the names are equal without regard to case, so the numbers decide, and
    // they are compared as texts: "9" is above "2" and "2" above "100". In the last case "b" and
    // "B" tie and stay in the order they were added.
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
        // The rows are added one by one, so the order must be right after each change and not just
        // after one sort of the whole.
        for (const auto &[n, p] : c.rows) list.addObject(Value(row(n, p)));
        std::vector<std::string> shown;
        for (const auto &v : list.arrangedObjects()) {
            auto d = v.objectAs<Dictionary>();
            shown.push_back(d->objectForKey("name").stringValue() + "/" + d->objectForKey("phoneNumber").stringValue());
        }
        EXPECT_EQ(shown, c.expected);
        // Sorting is a matter of the shown rows; none may be lost from the content or doubled
        // there.
        EXPECT_EQ(list.content().size(), c.rows.size());
    }
}

TEST(ArrayController, CaseSensitiveAndAscendingSortsDiffer) {
    ArrayController list;
    for (const char *n : {"b", "C", "a"}) list.addObject(Value(row(n, "")));
    EXPECT_EQ(names(list), (std::vector<std::string>{"b", "C", "a"}));  // no sort: insertion order
    list.setSortDescriptors({SortDescriptor::sortDescriptorWithKey_ascending("name", true)});
    // With case the bytes are compared, and "C" (0x43) comes before "a" (0x61). Without case,
    // below, it is compared as "c" and goes last.
    EXPECT_EQ(names(list), (std::vector<std::string>{"C", "a", "b"}));
    list.setSortDescriptors({SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("name", true)});
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b", "C"}));
}

TEST(ArrayController, SelectionNotificationsComeOncePerChange) {
    ArrayController list;
    list.setSortDescriptors(faxOrder());
    Counter counter(list, {"selectedObjects", "arrangedObjects", "selectionIndexes"});
    auto ann = row("Ann", "1"), bob = row("Bob", "2"), cid = row("Cid", "3");
    // Three rows in one call are one change, so one announcement. They are shown as Cid, Bob, Ann,
    // which the indexes below refer to.
    list.addObjects({Value(ann), Value(bob), Value(cid)});
    EXPECT_EQ(counter.counts["arrangedObjects"], 1);
    EXPECT_EQ(counter.counts["selectedObjects"], 0);  // inserted objects are not selected

    EXPECT_TRUE(list.setSelectionIndexes({0, 2}));  // Cid and Ann
    EXPECT_EQ(counter.counts["selectedObjects"], 1);
    EXPECT_EQ(list.selectedObjects(), (Value::List{Value(cid), Value(ann)}));
    // The result tells whether the selection changed, so setting the same indexes again gives
    // false and the counter stays at 1.
    EXPECT_FALSE(list.setSelectionIndexes({0, 2}));  // no change, no announcement
    EXPECT_EQ(counter.counts["selectedObjects"], 1);

    // A new object takes its sorted place; the selection stays with its objects.
    auto bea = row("Bea", "4");
    // Bea lands at index 2, between Bob and Ann. Ann moves from 2 to 3, so the selection has to
    // change from {0, 2} to {0, 3} to stay with its objects.
    list.addObject(Value(bea));
    EXPECT_EQ(names(list), (std::vector<std::string>{"Cid", "Bob", "Bea", "Ann"}));
    EXPECT_EQ(list.selectionIndexes(), (std::vector<size_t>{0, 3}));
    EXPECT_EQ(list.selectedObjects(), (Value::List{Value(cid), Value(ann)}));

    list.removeObjects(list.selectedObjects());
    EXPECT_TRUE(list.selectedObjects().empty());
    EXPECT_EQ(names(list), (std::vector<std::string>{"Bob", "Bea"}));
    // The count is taken after the selected rows are gone, so the removal below starts with an
    // empty selection and must not announce one.
    int selectedBefore = counter.counts["selectedObjects"];
    list.removeAllObjects();
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(counter.counts["selectedObjects"], selectedBefore);  // nothing was selected
    // With nothing selected the single index is -1, which differs from 0, the first row.
    EXPECT_EQ(list.selectionIndex(), -1);
}

// A row that hands its name as a ready sort text and counts how often the list asks for it.
class CountedRow : public Object, public SortKeySource {
public:
    explicit CountedRow(std::string name) : name_(std::move(name)) {}
    Value valueForKey(const std::string &key) const override { return key == "name" ? Value(name_) : Value(); }
    // The case flag is not looked at and the name is handed as it is. That fits because the tests
    // give these rows lower-case names, which folding would leave unchanged; a name with capitals
    // would be sorted unfolded.
    std::optional<std::string_view> sortTextForKey(std::string_view key, bool) const override {
        ++asked;
        if (key == "name") return name_;
        return std::nullopt;
    }
    // A plain static shared by all rows of the class, so each test that checks it sets it to 0
    // first. Unlike a thread_local counter it may be used on one thread only.
    static inline int asked = 0;

private:
    std::string name_;
};

Value::List countedRows(std::initializer_list<const char *> names) {
    Value::List out;
    for (const char *n : names) out.emplace_back(std::make_shared<CountedRow>(n));
    return out;
}

TEST(ArrayController, ASelectionChangeAnnouncesOnlyTheSelectionInOrderAndArrangesNothing) {
    // The "will" events open in one order and the "did" events close in the reverse order, so each
    // pair encloses the ones inside it. No key of the content or the arranged rows may appear.
    const std::vector<std::string> selectionKeys{"will selectionIndexes", "will selectionIndex", "will selectedObjects",
                                                 "will canRemove",        "did canRemove",        "did selectedObjects",
                                                 "did selectionIndex",    "did selectionIndexes"};
    ArrayController list;
    list.setSortDescriptors({SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("name", false)});
    Value::List rows = countedRows({"a", "d", "c", "b"});
    // Shown descending as d, c, b, a: rows[1] is at index 0, rows[2] at 1, rows[3] at 2 and
    // rows[0] at 3.
    list.addObjects(rows);
    Announcements heard(list);
    // Adding the rows has sorted them and raised the counter, so it starts again here, and what it
    // shows later comes from the selection calls alone.
    CountedRow::asked = 0;

    // The indexes need not be sorted or unique: {2, 0, 2, 9} becomes {0, 2}, since there are four
    // rows and 9 points past them.
    EXPECT_TRUE(list.setSelectionIndexes({2, 0, 2, 9}));  // repeats and indexes past the end go
    EXPECT_EQ(heard.take(), selectionKeys);
    EXPECT_EQ(list.selectionIndexes(), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(list.selectedObjects(), (Value::List{rows[1], rows[3]}));  // d and b
    EXPECT_FALSE(list.setSelectionIndexes({0, 2}));
    EXPECT_TRUE(heard.take().empty());
    EXPECT_TRUE(list.setSelectedObjects({rows[0]}));
    EXPECT_EQ(heard.take(), selectionKeys);
    EXPECT_EQ(list.selectionIndexes(), (std::vector<size_t>{3}));
    // Adding 1 to {3} gives {1, 3}, and removing 3 then leaves {1}. Each of the two calls changes
    // the selection and so announces it once.
    EXPECT_TRUE(list.addSelectionIndexes({1}));
    EXPECT_TRUE(list.removeSelectionIndexes({3}));
    EXPECT_EQ(list.selectionIndexes(), (std::vector<size_t>{1}));
    list.setAvoidsEmptySelection(true);
    // The refused change gives false and is not announced. The two full rounds of events counted
    // below are those of the add and the remove above.
    EXPECT_FALSE(list.setSelectionIndexes({}));  // the list keeps a row selected
    EXPECT_EQ(list.selectionIndexes(), (std::vector<size_t>{1}));
    EXPECT_EQ(heard.take().size(), 2 * selectionKeys.size());
    EXPECT_EQ(CountedRow::asked, 0);

    // A change of the rows still sorts and announces the rows first.
    list.addObjects(countedRows({"e"}));
    // Shows that the counter does work: a change of the rows asks for their sort texts, so the 0
    // above means that nothing was sorted.
    EXPECT_GT(CountedRow::asked, 0);
    auto events = heard.take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "will content");
    EXPECT_EQ(events.back(), "did content");
}

TEST(ArrayController, RowsInArrangedOrderAreShownAsGivenWithoutSorting) {
    ArrayController list;
    list.setSortDescriptors({SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("name", false)});
    list.addObjects(countedRows({"a", "e", "c", "b", "d"}));
    Value::List sorted = list.arrangedObjects();  // e d c b a
    // These are indexes into the sorted rows: 1 is d, which the kept rows include, and 4 is a,
    // which they leave out.
    list.setSelectionIndexes({1, 4});             // d and a
    Announcements heard(list);
    CountedRow::asked = 0;

    Value::List kept{sorted[0], sorted[1], sorted[3]};  // e d b, as a filter keeps them
    // The caller vouches for the order here; the list neither sorts nor asks the rows for their
    // texts.
    list.setContentInArrangedOrder(kept);
    EXPECT_EQ(CountedRow::asked, 0);
    EXPECT_EQ(list.arrangedObjects(), kept);
    EXPECT_EQ(list.content(), kept);
    EXPECT_EQ(list.selectedObjects(), (Value::List{sorted[1]}));  // d stays selected, a went
    // The content encloses the arranged rows, and these enclose the selection keys. An observer
    // told "did selectedObjects" hears it before the changes of rows and content are closed.
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"will content", "will arrangedObjects", "will selectionIndexes",
                                                      "will selectionIndex", "will selectedObjects", "will canRemove",
                                                      "did canRemove", "did selectedObjects", "did selectionIndex",
                                                      "did selectionIndexes", "did arrangedObjects", "did content"}));

    // Inside a batch, a later change of the rows sorts them again.
    Value::List more = countedRows({"z"});
    // The rows a, c are wrong for a descending list on purpose. If the order given were kept once
    // z is added, the result could not be z, c, a. The selection of d ends with the removal of all
    // rows.
    list.performBatchUpdates([&] {
        list.removeAllObjects();
        list.setContentInArrangedOrder(Value::List{sorted[4], sorted[2]});  // a c: not the order of the list
        list.addObjects(more);
    });
    EXPECT_EQ(list.arrangedObjects(), (Value::List{more[0], sorted[2], sorted[4]}));
    EXPECT_TRUE(list.selectionIndexes().empty());
}

TEST(ArrayController, RemovingOneOrSeveralByArrangedIndex) {
    ArrayController list;
    list.setSortDescriptors(faxOrder());
    for (const char *n : {"a", "b", "c", "d"}) list.addObject(Value(row(n, "")));
    list.removeObjectAtArrangedObjectIndex(0);  // d
    EXPECT_EQ(names(list), (std::vector<std::string>{"c", "b", "a"}));
    // All indexes mean the list as it was before the call. If they were applied one after another,
    // taking out index 0 would leave two rows, and index 2 would miss a.
    list.removeObjectsAtArrangedObjectIndexes({0, 2, 9});  // c and a; 9 is past the end
    EXPECT_EQ(names(list), (std::vector<std::string>{"b"}));
}

TEST(ArrayController, SelectionOptionsOfThePlatform) {
    ArrayController list;
    list.setSelectsInsertedObjects(true);
    auto a = row("a", ""), b = row("b", "");
    list.addObject(Value(a));
    EXPECT_EQ(list.selectedObjects(), (Value::List{Value(a)}));
    // The newly added row replaces the selection; a does not stay selected beside it.
    list.addObject(Value(b));
    EXPECT_EQ(list.selectedObjects(), (Value::List{Value(b)}));

    ArrayController avoiding;
    avoiding.setAvoidsEmptySelection(true);
    // Nobody chose a row, yet the first is selected as soon as there are rows, and the empty
    // selection asked for below leaves it so.
    avoiding.addObjects({Value(a), Value(b)});
    EXPECT_EQ(avoiding.selectionIndexes(), (std::vector<size_t>{0}));
    avoiding.setSelectionIndexes({});
    EXPECT_EQ(avoiding.selectionIndexes(), (std::vector<size_t>{0}));

    ArrayController plain;
    plain.addObjects({Value(a), Value(b)});
    // Of the two indexes just 1 exists, so 5 is dropped and the valid one is kept instead of the
    // whole call being refused.
    plain.setSelectionIndexes({1, 5});
    EXPECT_EQ(plain.selectionIndexes(), (std::vector<size_t>{1}));
    // Through key-value coding the indexes are a list of numbers, and such a list can be set back
    // to change the selection, as the next line does.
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
    // Both rows tie in both keys, so they stay in the order they were added and index 1 is the
    // second one.
    list.setSelectionIndexes({1});
    EXPECT_EQ(list.selectedObjects(), (Value::List{Value(second)}));
    // Removal goes by the object and not by its fields. Compared by fields, the first row would
    // match as well and could go in its place.
    list.removeObject(Value(second));
    ASSERT_EQ(list.count(), 1u);
    EXPECT_EQ(list.arrangedObjects()[0], Value(first));
}

// A row that hands its sort texts ready, as the picker's rows do; it may hand a text that
// differs from what key-value coding gives, which shows whether the list used it.
class ReadyRow : public Object, public SortKeySource {
public:
    ReadyRow(std::string name, std::string ready) : name_(std::move(name)), ready_(std::move(ready)) {}
    Value valueForKey(const std::string &key) const override { return key == "name" ? Value(name_) : Value(); }
    // The ready text is handed for "name" whatever the case flag says, so the order of these rows
    // can be made to contradict their names.
    std::optional<std::string_view> sortTextForKey(std::string_view key, bool) const override {
        if (key == "name") return ready_;
        return std::nullopt;
    }

private:
    std::string name_, ready_;
};

TEST(ArrayController, CaseInsensitiveOrderFoldsFully) {
    // Names that are equal when folded must come out in the order given, although the sort is
    // descending. "Zoe" and "ZOË" are not equal: ë sorts after e, so ZOË goes first.
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> expected;  // descending, equal folds keep insertion order
    } cases[] = {
        {{"Straße", "STRASSE", "strasse"}, {"Straße", "STRASSE", "strasse"}},  // all fold to strasse
        {{"zoë", "ZOË", "Zoe"}, {"zoë", "ZOË", "Zoe"}},                        // ë sorts after e
        {{"Zoe", "ZOË"}, {"ZOË", "Zoe"}},
        {{"Ärger", "ärger", "Bär", "apfel"}, {"Ärger", "ärger", "Bär", "apfel"}},
        {{"Ωmega", "ωmega", "alpha"}, {"Ωmega", "ωmega", "alpha"}},
    };
    for (const auto &c : cases) {
        ArrayController list;
        list.setSortDescriptors({SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("name", false)});
        for (const auto &n : c.names) list.addObject(Value(row(n, "")));
        EXPECT_EQ(names(list), c.expected);
    }
    // The comparison itself must fold ß to ss, not just the way the list prepares its keys. With
    // regard to case the two texts remain different.
    EXPECT_EQ(SortDescriptor::compareValues(Value("STRASSE"), Value("Straße"), true), 0);
    EXPECT_NE(SortDescriptor::compareValues(Value("STRASSE"), Value("Straße"), false), 0);
}

TEST(ArrayController, RowsWithReadySortTextsAreSortedByThem) {
    ArrayController list;
    list.setSortDescriptors({SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("name", true)});
    // By name the order would be a, b, c. The ready texts "3" and "1" put b before a, and "c",
    // read from the plain row, comes after both digits, so only a list that uses the ready texts
    // gives b, a, c.
    auto a = std::make_shared<ReadyRow>("a", "3"), b = std::make_shared<ReadyRow>("b", "1");
    auto c = row("c", "");  // a plain row: its key is read and folded by the list
    list.addObjects({Value(a), Value(b), Value(c)});
    EXPECT_EQ(list.arrangedObjects(), (Value::List{Value(b), Value(a), Value(c)}));
}

// The arrangement against the descriptors' own comparison, on texts that agree in their
// first eight bytes or more, texts that are the start of others, bytes above 0x7F, and rows
// whose key is a number or missing.
TEST(ArrayController, ArrangementFollowsTheDescriptorsComparison) {
    std::vector<std::shared_ptr<Dictionary>> rows;
    const char *texts[] = {"Gisela Schneider 12", "gisela schneider 1", "Gisela Schneider", "Gisela Schn", "Gisela",
                           "Gisela Schröder 3", "GISELA SCHNEIDER 12", "Gisela Schneider 2", "", "Jürgen", "Jurgen",
                           "12345678", "12345678a"};
    int k = 0;
    // The numbers run 0, 1, 2 and start again, so that rows with equal names may differ in the
    // second key or tie there too. The first and the seventh text are equal without regard to case
    // and both get "0"; only their place in the content can order them.
    for (const char *t : texts) rows.push_back(row(t, std::to_string(k++ % 3)));
    // One row has a number where the others have a text, and the next has no name at all, so the
    // list must place them as compareValues does and may not treat each key as text.
    rows.push_back(Dictionary::dictionaryWithValues({{"name", Value(int64_t{7})}, {"phoneNumber", Value("1")}}));
    rows.push_back(Dictionary::dictionaryWithValues({{"phoneNumber", Value("2")}}));
    for (bool ascending : {true, false})
        for (bool caseInsensitive : {true, false}) {
            // The second key runs against the first, so a direction taken from one descriptor and
            // applied to both would show. The four combinations each get a new list.
            std::vector<SortDescriptor> order{{"name", ascending, caseInsensitive}, {"phoneNumber", !ascending, false}};
            ArrayController list;
            list.setSortDescriptors(order);
            Value::List content;
            for (const auto &r : rows) content.emplace_back(r);
            list.addObjects(content);
            Value::List expected = content;
            // The plain way to the same result: the first descriptor that differs decides, and the
            // stable sort keeps ties in content order. It uses compareValues for each pair and no
            // prepared keys.
            std::stable_sort(expected.begin(), expected.end(), [&](const Value &a, const Value &b) {
                for (const auto &d : order) {
                    int c = SortDescriptor::compareValues(a.objectValue()->valueForKey(d.key),
                                                          b.objectValue()->valueForKey(d.key), d.caseInsensitive);
                    if (c != 0) return d.ascending ? c < 0 : c > 0;
                }
                return false;
            });
            EXPECT_EQ(list.arrangedObjects(), expected) << "ascending " << ascending << ", case " << caseInsensitive;
        }
}

TEST(ArrayController, ABatchSortsAndAnnouncesOnce) {
    ArrayController batched, oneByOne;
    for (auto *list : {&batched, &oneByOne}) list->setSortDescriptors(faxOrder());
    Counter counter(batched, {"arrangedObjects", "content", "selectedObjects"});
    std::vector<std::shared_ptr<Dictionary>> rows;
    // The letters begin again after 26 rows, but the number behind them keeps the names apart: row
    // 0 is "a0" and row 26 is "a26".
    for (int i = 0; i < 50; ++i) rows.push_back(row(std::string(1, char('a' + i % 26)) + std::to_string(i), std::to_string(i)));

    batched.beginUpdates();
    for (const auto &r : rows) batched.addObject(Value(r));
    batched.removeObject(Value(rows[3]));
    batched.removeObjects({Value(rows[7]), Value(rows[8])});
    // During a batch the two lists differ: the content already has the 47 rows left of 50 after
    // three removals, while the shown rows remain those from before the batch.
    EXPECT_EQ(batched.content().size(), 47u);   // gathered
    EXPECT_TRUE(batched.arrangedObjects().empty());  // shown as before the batch
    EXPECT_EQ(counter.counts["arrangedObjects"], 0);
    batched.endUpdates();
    EXPECT_EQ(counter.counts["arrangedObjects"], 1);
    EXPECT_EQ(counter.counts["content"], 1);
    EXPECT_EQ(counter.counts["selectedObjects"], 0);

    // The same steps without a batch are the measure: gathering changes may save sorts and
    // announcements but not alter the result.
    for (const auto &r : rows) oneByOne.addObject(Value(r));
    oneByOne.removeObject(Value(rows[3]));
    oneByOne.removeObjects({Value(rows[7]), Value(rows[8])});
    EXPECT_EQ(batched.arrangedObjects(), oneByOne.arrangedObjects());
    EXPECT_EQ(batched.content(), oneByOne.content());

    // Nested batches end with the outermost; a batch that changes nothing announces nothing.
    batched.performBatchUpdates([&] {
        // The end of the inner batch must not announce anything, so the count is still 1 on the
        // next line. Only the outer end shows the removal and the added row, as one change.
        batched.performBatchUpdates([&] { batched.removeAllObjects(); });
        EXPECT_EQ(counter.counts["arrangedObjects"], 1);
        batched.addObjects({Value(rows[0])});
    });
    EXPECT_EQ(counter.counts["arrangedObjects"], 2);
    EXPECT_EQ(batched.arrangedObjects(), (Value::List{Value(rows[0])}));
    // The row is taken out and put back, so the content ends as it began. What counts is the state
    // at the end of the batch and not the steps, so both counters stay at 2.
    batched.performBatchUpdates([&] {
        batched.removeAllObjects();
        batched.addObjects({Value(rows[0])});
    });
    EXPECT_EQ(counter.counts["arrangedObjects"], 2);
    EXPECT_EQ(counter.counts["content"], 2);

    // A batch that throws still ends and shows what it gathered.
    EXPECT_THROW(batched.performBatchUpdates([&] {
        batched.addObject(Value(rows[1]));
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_FALSE(batched.isBatching());
    EXPECT_EQ(batched.count(), 2u);
}

TEST(ArrayController, ABatchKeepsTheSelectionRulesOfSingleChanges) {
    // The indexes are those of the shown order c, b, a: {0} selects c, and {0, 2} selects c and a.
    // With clearFirst the old rows are removed before the new ones come in.
    struct Case {
        const char *what;
        bool selectsInserted;
        std::vector<size_t> selectBefore;  // arranged indexes of a, b, c (shown c, b, a)
        bool clearFirst;
        std::vector<std::string> expectedSelected;
    } cases[] = {
        {"removing all then adding clears the selection", false, {0}, true, {}},
        {"a list that selects inserted objects selects the new ones", true, {0}, true, {"e", "d"}},
        {"adding keeps the selected objects selected", false, {0, 2}, false, {"c", "a"}},
        {"added objects are selected beside nothing else", true, {0, 2}, false, {"e", "d"}},
    };
    // Each case with the added objects given and taken over (as a load hands its rows).
    for (bool taken : {false, true})
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.what) + (taken ? ", taken over" : ""));
        ArrayController list, single;
        for (auto *l : {&list, &single}) {
            l->setSortDescriptors(faxOrder());
            // Selecting inserted objects is off while the first three rows go in, so the starting
            // selection is that of the case alone. The option under test is set after it.
            l->setSelectsInsertedObjects(false);
            l->addObjects({Value(row("a", "")), Value(row("b", "")), Value(row("c", ""))});
            l->setSelectionIndexes(c.selectBefore);
            l->setSelectsInsertedObjects(c.selectsInserted);
        }
        Value::List added{Value(row("d", "")), Value(row("e", ""))};
        list.performBatchUpdates([&] {
            if (c.clearFirst) list.removeAllObjects();
            // The copy made here is a temporary, so the call can take its rows over, while added
            // itself stays whole for the single list below. The other branch passes the named
            // list.
            if (taken) list.addObjects(Value::List(added));
            else list.addObjects(added);
        });
        EXPECT_EQ(list.content().size(), c.clearFirst ? 2u : 5u);
        // The second list makes the same changes outside a batch, and its selection is what the
        // batch must reproduce.
        if (c.clearFirst) single.removeAllObjects();
        single.addObjects(added);
        // Names are compared and not objects, because each list was filled with its own rows for
        // a, b and c.
        std::vector<std::string> selected, selectedSingle;
        for (const auto &v : list.selectedObjects()) selected.push_back(v.objectValue()->valueForKey("name").stringValue());
        for (const auto &v : single.selectedObjects())
            selectedSingle.push_back(v.objectValue()->valueForKey("name").stringValue());
        EXPECT_EQ(selected, c.expectedSelected);
        EXPECT_EQ(selected, selectedSingle);
    }
}

TEST(ArrayController, LargeSelectionsFollowTheirObjects) {
    // Past a few selected objects the list finds them through a table; both ways must agree.
    ArrayController list;
    list.setSortDescriptors(faxOrder());
    Value::List rows;
    // Adding 1000 keeps the numbers at four digits, so their order as text is their order as
    // numbers. Shown descending, index 0 is rows[199], and index j is rows[199 - j].
    for (int i = 0; i < 200; ++i) rows.emplace_back(row("n" + std::to_string(1000 + i), ""));
    list.addObjects(rows);
    std::vector<size_t> chosen;
    // Indexes 0, 3 and so on to 198 make 67 selected rows. Index j shows rows[199 - j], so the
    // even indexes are odd rows: 34 of the selected rows will go and 33 stay.
    for (size_t i = 0; i < 200; i += 3) chosen.push_back(i);
    list.setSelectionIndexes(chosen);
    Value::List before = list.selectedObjects();
    ASSERT_EQ(before.size(), chosen.size());
    Value::List odd;
    for (int i = 1; i < 200; i += 2) odd.push_back(rows[static_cast<size_t>(i)]);
    list.removeObjects(odd);  // the odd rows go, the even stay
    EXPECT_EQ(list.count(), 100u);
    // No row may become selected merely because it moved to an index that was selected before the
    // removal.
    for (const auto &v : list.selectedObjects())
        EXPECT_NE(std::find(before.begin(), before.end(), v), before.end());
    Value::List stillThere;
    for (const auto &v : before)
        if (std::find(odd.begin(), odd.end(), v) == odd.end()) stillThere.push_back(v);
    EXPECT_EQ(list.selectedObjects().size(), stillThere.size());
    // Equal sizes alone would not prove equal rows. Setting the expected rows gives false only if
    // they are the selection already, so this checks the objects themselves, again with more than
    // a few selected.
    EXPECT_TRUE(list.setSelectedObjects(stillThere) == false);  // already exactly those
}

}  // namespace
}  // namespace vdz::uitest
