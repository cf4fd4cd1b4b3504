// Arrangements made away from the list controller: parts of a content arranged apart (on other
// threads too) and joined in any order are the controller's arrangement of the whole, and a
// controller takes a joined arrangement as one change without sorting again.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/text/CaseFolding.h"
#include "platform/ui/Arrangement.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/Dictionary.h"
#include "platform/ui/SortKeySource.h"
#include "tests/ui/UITestClasses.h"

namespace vdz::uitest {
namespace {

using namespace vdz::ui;

// A row that hands its name ready folded, as the picker's rows do, and counts how often it is
// asked.
class ReadyNameRow : public Object, public SortKeySource {
public:
    // The fold reads the member name_, not the parameter, because the parameter has been moved
    // from by then.
    ReadyNameRow(std::string name, Value number)
        : name_(std::move(name)), folded_(vdz::text::foldCase(name_)), number_(std::move(number)) {}
    // A ready row knows just two keys; "date", "tags" and "missing" give an empty value, so under
    // those descriptors the ready rows tie with each other and the next descriptor or the place
    // decides.
    Value valueForKey(const std::string &key) const override {
        if (key == "name") return Value(name_);
        if (key == "number") return number_;
        return Value();
    }
    // The views point into the row's own strings, so they hold only while the row lives and its
    // names stay unchanged. The counter goes up before the key is looked at, so a question about
    // "number" counts too, although it gets no text.
    std::optional<std::string_view> sortTextForKey(std::string_view key, bool caseInsensitive) const override {
        ++asked;
        if (key == "name") return caseInsensitive ? std::string_view(folded_) : std::string_view(name_);
        return std::nullopt;
    }
    // One counter for each thread: rows are also arranged on a second thread, and a shared plain
    // int would be a data race there. A test therefore sees just the questions asked on its own
    // thread.
    static inline thread_local int asked = 0;

private:
    // The order of declaration matters: members are initialised in this order, and folded_ is made
    // from name_.
    std::string name_, folded_;
    Value number_;
};

// Rows with few distinct keys, so that many agree in all of them: names in several cases and
// alike for their first sixteen bytes, numbers of both kinds, texts among the numbers, dates,
// lists, and keys missing. Every fifth row is a ready row.
Value::List mixedRows(size_t count, unsigned seed) {
    // The three Gisela names share their first 18 bytes once case is folded, so a comparison that
    // stops after 16 bytes would take them for equal. "Straße" and "STRASSE" are equal when folded
    // but differ when case counts.
    const char *names[] = {"anna",  "Anna",  "ANNA",  "Straße", "STRASSE", "zoë", "ZOË",
                           "Gisela Zimmermann 1", "gisela zimmermann 12", "Gisela Zimmermann 2", "", "Jürgen"};
    const Value numbers[] = {Value(int64_t{1}), Value(2.5), Value(int64_t{2}), Value(true), Value("7"), Value()};
    // A fixed starting point instead of the clock, so the dates are the same on each run.
    const Date epoch{};
    const Value dates[] = {Value(epoch + std::chrono::seconds(5)), Value(epoch + std::chrono::seconds(1)), Value()};
    const Value lists[] = {Value(Value::List{Value(int64_t{1}), Value("b")}), Value(Value::List{Value(int64_t{1})}),
                           Value(Value::List{Value("A")}), Value()};
    std::mt19937 random(seed);
    // The remainder is taken from the engine directly because the standard fixes the output of
    // mt19937 but not that of its distributions; a seed so gives the same rows with any library.
    // The argument must not be 0.
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    Value::List rows;
    for (size_t i = 0; i < count; ++i) {
        std::string name = names[pick(std::size(names))];
        // Places 0, 5, 10 and so on get a ready row, which makes 80 of them among 400 rows. They
        // are mixed with dictionaries so that ready texts and texts read from values must sort
        // together.
        if (i % 5 == 0) {
            rows.emplace_back(std::make_shared<ReadyNameRow>(name, numbers[pick(std::size(numbers))]));
            continue;
        }
        auto row = Dictionary::dictionaryWithValues({});
        // About one dictionary in eight has no name at all, which is a different case from the
        // empty name in the table above.
        if (pick(8) != 0) row->setObject_forKey(Value(name), "name");
        row->setObject_forKey(numbers[pick(std::size(numbers))], "number");
        row->setObject_forKey(dates[pick(std::size(dates))], "date");
        row->setObject_forKey(lists[pick(std::size(lists))], "tags");
        rows.emplace_back(row);
    }
    return rows;
}

// The order the descriptors give by their own comparison, ties in content order.
Value::List expectedOrder(const Value::List &content, const std::vector<SortDescriptor> &order) {
    Value::List expected = content;
    // The sort must be stable, since rows that agree in all descriptors have to keep their content
    // order. Values are read through valueForKey alone, so the result does not depend on the ready
    // sort texts it is used to check. Each element must hold an object.
    std::stable_sort(expected.begin(), expected.end(), [&](const Value &a, const Value &b) {
        for (const auto &d : order) {
            int c = SortDescriptor::compareValues(a.objectValue()->valueForKey(d.key), b.objectValue()->valueForKey(d.key),
                                                  d.caseInsensitive);
            // The first descriptor that tells the rows apart decides. Descending turns the test
            // round instead of reversing the result, which would also reverse the ties. With name
            // then number, "anna" and "ANNA" give 0 without regard to case, and the number
            // decides.
            if (c != 0) return d.ascending ? c < 0 : c > 0;
        }
        return false;
    });
    return expected;
}

// The fields are key, ascending and case-insensitive. No row has the key "missing", so that
// descriptor ties for all pairs and must let the name after it decide. The empty set asks for
// plain content order.
const std::vector<std::vector<SortDescriptor>> &descriptorSets() {
    static const std::vector<std::vector<SortDescriptor>> sets{
        {{"name", false, true}, {"number", true, false}},
        {{"name", true, false}},
        {{"number", true, false}, {"date", false, false}},
        {{"tags", true, true}, {"name", true, true}},
        {{"date", true, false}, {"missing", true, false}, {"name", false, true}},
        {},
    };
    return sets;
}

// The content cut at random places into parts (empty ones among them), each arranged, joined in
// a random order of pairs.
Arrangement joinedAtRandom(const Value::List &content, const std::vector<SortDescriptor> &order, std::mt19937 &random) {
    // The two ends are always among the cuts, so the parts cover the content without a gap or an
    // overlap. With the seven random cuts there are nine, which make eight parts.
    std::vector<size_t> cuts{0, content.size()};
    for (int k = 0; k < 7; ++k) cuts.push_back(random() % (content.size() + 1));
    std::sort(cuts.begin(), cuts.end());  // repeated cuts make empty parts
    std::vector<Arrangement> parts;
    // The last argument is the place of the part's first row in the whole content. Rows that tie
    // across two parts are ordered by it, so it must be the place in the whole and not a count
    // from 0 in each part.
    for (size_t k = 0; k + 1 < cuts.size(); ++k)
        parts.emplace_back(order, Value::List(content.begin() + static_cast<ptrdiff_t>(cuts[k]),
                                              content.begin() + static_cast<ptrdiff_t>(cuts[k + 1])),
                           cuts[k]);
    // Each turn takes two parts and puts one back, so eight parts need seven joins. Shuffling
    // first means the two need not be neighbours and either may come first in the content, which a
    // join that merely appended its second argument's ties would get wrong.
    while (parts.size() > 1) {
        std::shuffle(parts.begin(), parts.end(), random);
        Arrangement a = std::move(parts.back());
        parts.pop_back();
        Arrangement b = std::move(parts.back());
        parts.pop_back();
        parts.push_back(Arrangement::joined(std::move(a), std::move(b)));
    }
    // front() gives a reference into the local vector, so without the move the result would have
    // to be copied.
    return std::move(parts.front());
}

TEST(Arrangement, JoinedPartsAreTheControllersArrangementOfTheWhole) {
    const Value::List content = mixedRows(400, 1);
    for (const auto &order : descriptorSets()) {
        // The check for an empty set comes before order[0], which does not exist for the last set.
        SCOPED_TRACE("descriptors: " + std::to_string(order.size()) + (order.empty() ? "" : ", first " + order[0].key));
        ArrayController list;
        list.setSortDescriptors(order);
        list.setContent(content);
        const Value::List expected = expectedOrder(content, order);
        // The controller is held against the plain stable sort first. The arrangements below are
        // compared with the same list, so agreement there is agreement with the controller.
        ASSERT_EQ(list.arrangedObjects(), expected);
        Arrangement whole(order, content, 0);
        EXPECT_EQ(whole.size(), content.size());
        EXPECT_EQ(whole.descriptors(), order);
        // Taking the rows leaves the arrangement empty, so its size and descriptors are checked
        // before this.
        EXPECT_EQ(whole.takeRows(), expected);
        EXPECT_TRUE(whole.empty());
        // The engine is made once for each descriptor set and runs on through the rounds, so the
        // twenty rounds cut and join differently but repeat from run to run.
        std::mt19937 random(7);
        for (int round = 0; round < 20; ++round) {
            Arrangement joined = joinedAtRandom(content, order, random);
            ASSERT_EQ(joined.takeRows(), expected) << "round " << round;
        }
    }
}

TEST(Arrangement, EmptyArrangementsJoinAnythingAndDifferentDescriptorsDoNot) {
    const std::vector<SortDescriptor> byName{{"name", true, true}}, byNumber{{"number", true, false}};
    Value::List rows = mixedRows(10, 2);
    EXPECT_EQ(Arrangement::joined(Arrangement(), Arrangement(byName, rows, 0)).takeRows(), expectedOrder(rows, byName));
    // A side without rows has no say: its other descriptors neither throw nor replace those of the
    // side with rows. In the next line both sides are empty and the descriptors that were given
    // are kept.
    EXPECT_EQ(Arrangement::joined(Arrangement(byName, rows, 0), Arrangement(byNumber, {}, 10)).descriptors(), byName);
    EXPECT_EQ(Arrangement::joined(Arrangement(byName, {}, 0), Arrangement()).descriptors(), byName);
    // Both sides have rows here, sorted in different orders, so they cannot be merged into one
    // order and the join must refuse.
    EXPECT_THROW(Arrangement::joined(Arrangement(byName, rows, 0), Arrangement(byNumber, mixedRows(3, 3), 10)),
                 std::invalid_argument);
}

TEST(Arrangement, PartsMadeOnTwoThreadsJoinAsOnOne) {
    const std::vector<SortDescriptor> order{{"name", false, true}, {"number", true, false}};
    const Value::List content = mixedRows(6000, 4);
    const Value::List expected = expectedOrder(content, order);
    const size_t half = content.size() / 2;
    // Each thread arranges its rows in three parts and joins them; the rows of one thread are
    // no other thread's.
    auto arrangeRange = [&](size_t from, size_t to) {
        Arrangement joined;
        // The added 1 keeps the step above 0 and the parts at three or fewer. For 3000 rows the
        // step is 1001, giving parts of 1001, 1001 and 998 rows.
        const size_t step = (to - from) / 3 + 1;
        for (size_t at = from; at < to; at += step) {
            size_t end = std::min(to, at + step);
            // The new part is the left argument although its rows come later in the content, so
            // the places and not the argument order must settle ties. On the first turn it joins
            // an arrangement that is still empty.
            joined = Arrangement::joined(
                Arrangement(order, Value::List(content.begin() + static_cast<ptrdiff_t>(at), content.begin() + static_cast<ptrdiff_t>(end)), at),
                std::move(joined));
        }
        return joined;
    };
    Arrangement first, second;
    // The thread writes to second alone while this one writes to first; content and order are only
    // read. Neither result may be used together with the other before join() returns.
    std::thread other([&] { second = arrangeRange(half, content.size()); });
    first = arrangeRange(0, half);
    other.join();
    EXPECT_EQ(Arrangement::joined(std::move(second), std::move(first)).takeRows(), expected);
}

TEST(Arrangement, AControllerTakesAnArrangementAsRowsInArrangedOrder) {
    const std::vector<SortDescriptor> order{{"name", false, true}, {"number", true, false}};
    // Each case sets the options of both controllers alike; batched says whether the rows are put
    // in after a removal of all rows inside one batch.
    struct Case {
        const char *what;
        bool preserves, avoidsEmpty, selectsInserted, batched;
    } cases[] = {
        {"a preserved selection follows its objects", true, false, false, false},
        {"inside a batch, gathered as one change", true, false, false, true},
        {"a list that does not preserve keeps the indexes", false, false, false, true},
        {"a list that avoids an empty selection", true, true, false, false},
        {"a list that selects inserted objects", true, false, true, true},
    };
    const Value::List before = mixedRows(40, 5), after = mixedRows(300, 6);
    // The new content is the first 20 old rows and 300 new ones, 320 in all, so a row selected
    // before may either stay or go.
    Value::List content(before.begin(), before.begin() + 20);
    content.insert(content.end(), after.begin(), after.end());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ArrayController taking, twin;
        for (auto *list : {&taking, &twin}) {
            list->setSortDescriptors(order);
            list->setPreservesSelection(c.preserves);
            list->setAvoidsEmptySelection(c.avoidsEmpty);
            list->setSelectsInsertedObjects(c.selectsInserted);
            list->setContent(before);
            list->setSelectionIndexes({3, 30});
        }
        const Value::List selected = taking.selectedObjects();
        // The later part is given first, and each part carries its place, 150 or 0. The sorting is
        // done here, before the counter is set to 0, so any question counted afterwards comes from
        // the controller.
        Arrangement arrangement = Arrangement::joined(Arrangement(order, Value::List(content.begin() + 150, content.end()), 150),
                                                      Arrangement(order, Value::List(content.begin(), content.begin() + 150), 0));
        Announcements heard(taking), heardTwin(twin);
        ReadyNameRow::asked = 0;
        // The same change as rows handed in arranged order, announced once.
        auto change = [&](ArrayController &list, const Announcements &listHeard, auto &&put) {
            // Without a batch the rows are put in directly. Inside one, the old rows are removed
            // first, and no event may be heard until the batch ends.
            if (!c.batched) return put();
            list.performBatchUpdates([&] {
                list.removeAllObjects();
                put();
                EXPECT_TRUE(listHeard.events.empty());
            });
        };
        change(taking, heard, [&] { taking.setContent(std::move(arrangement)); });
        EXPECT_EQ(ReadyNameRow::asked, 0);  // not sorted again
        EXPECT_EQ(taking.arrangedObjects(), expectedOrder(content, order));
        // Content and arranged rows must be one shared list, not two equal ones.
        EXPECT_TRUE(taking.contentValue().sharesListWith(taking.arrangedObjectsValue()));
        // The twin gets the same rows already in order by the other way in. Selection and events
        // must then match exactly, whichever options the case sets.
        change(twin, heardTwin, [&] { twin.setContentInArrangedOrder(Value(expectedOrder(content, order))); });
        EXPECT_EQ(taking.selectionIndexes(), twin.selectionIndexes());
        EXPECT_EQ(heard.events, heardTwin.events);
        EXPECT_EQ(std::count(heard.events.begin(), heard.events.end(), "did arrangedObjects"), 1);
        // The batched cases are left out because removing all rows in the batch drops the old
        // selection first. Otherwise a row selected before must be selected now exactly when it is
        // still in the content.
        if (c.preserves && !c.batched) {
            const Value::List now = taking.selectedObjects();
            for (const Value &row : selected) {
                bool kept = std::find(content.begin(), content.end(), row) != content.end();
                EXPECT_EQ(std::find(now.begin(), now.end(), row) != now.end(), kept);
            }
        }
    }
}

TEST(Arrangement, OneMadeUnderOtherDescriptorsIsArrangedAnew) {
    const std::vector<SortDescriptor> order{{"name", false, true}, {"number", true, false}},
        other{{"number", false, false}};
    const Value::List content = mixedRows(200, 8);
    ArrayController list;
    list.setSortDescriptors(order);
    Announcements heard(list);
    // These parts agree with each other, so they join, but they are sorted by number and not as
    // the list wants. Their order cannot be shown, and the list has to sort for itself.
    list.setContent(Arrangement::joined(Arrangement(other, Value::List(content.begin() + 77, content.end()), 77),
                                        Arrangement(other, Value::List(content.begin(), content.begin() + 77), 0)));
    EXPECT_EQ(list.content(), content);  // the rows in the order of their places
    EXPECT_EQ(list.arrangedObjects(), expectedOrder(content, order));
    EXPECT_EQ(std::count(heard.events.begin(), heard.events.end(), "did arrangedObjects"), 1);
    // An arrangement without rows is still a change of content: it empties the list.
    list.setContent(Arrangement(order, {}, 0));
    EXPECT_EQ(list.count(), 0u);
}

}  // namespace
}  // namespace vdz::uitest
