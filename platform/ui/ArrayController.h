#pragma once
// A list controller (arranged list): the content in insertion order, the arranged (shown)
// order that follows the sort descriptors, and a selection of arranged objects. Observable
// keys: "content", "arrangedObjects", "selectionIndexes", "selectionIndex",
// "selectedObjects", "canRemove", "sortDescriptors".
//
// Ownership: the controller holds its content (objects by shared pointer, held strongly).
// Indexes count arranged objects from 0; a selection index beyond them is dropped, and a
// selection is kept sorted and without repeats.
//
// Choices of this toolkit: every change rearranges at once (an added object takes its sorted
// place); the selection follows its objects through rearrangement; inserted objects are not
// selected and an empty selection is allowed, unless the layout or program says otherwise.
//
// Change notifications, for front ends and table models. One change (one call below, or one
// batch) sorts once and announces each key that it changed once: willChange of every changed
// key, in the order "content", "arrangedObjects", "selectionIndexes", "selectionIndex",
// "selectedObjects", "canRemove", then the change itself, then didChange in the reverse
// order. The change kind is always Setting: the new value is the whole list (or selection),
// so an observer rebuilds what it shows from arrangedObjects() rather than patching rows. A
// key whose value did not change is not announced; a change that changes nothing announces
// nothing.
//
// Sorting is an Arrangement of the content (platform/ui/Arrangement.h): it folds each row's
// texts once per arrangement (rows that are a SortKeySource hand their ready texts), compares
// the first sixteen bytes of the first key's texts as two numbers before the texts, keeps rows
// whose keys all agree in content order, and skips the sort when the rows already are in
// order, as after a filter over a sorted list.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/Arrangement.h"
#include "platform/ui/Object.h"
#include "platform/ui/SortDescriptor.h"

namespace vdz::ui {

class ClassRegistry;

class ArrayController : public Object {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    ArrayController();
    ~ArrayController() override;

    const Value::List &content() const { return contentValue().listValue(); }
    void setContent(const Value::List &content);
    // Rows (a list value) that already stand in the order the sort descriptors give, as a
    // filter over an earlier arrangement under the same descriptors leaves them: they become
    // the content and, without sorting, the arrangement, sharing the value's list. One
    // change, as setContent.
    void setContentInArrangedOrder(const Value &rows);
    // An arrangement made under this controller's sort descriptors becomes the content and,
    // without sorting again, the arrangement: one change, as setContentInArrangedOrder (inside a
    // batch it is gathered like any change). One made under other descriptors is arranged anew.
    // (Its rows, in the order of their places, become the content.)
    void setContent(Arrangement &&arrangement);
    const Value::List &arrangedObjects() const { return arranged_.listValue(); }
    size_t count() const { return arrangedObjects().size(); }
    // The same lists as values that share them with the controller, for observers and bindings
    // that hand a long list on without copying its rows.
    const Value &contentValue() const { return pending_ ? pending_->content : content_; }
    const Value &arrangedObjectsValue() const { return arranged_; }

    const std::vector<SortDescriptor> &sortDescriptors() const { return sort_; }
    void setSortDescriptors(const std::vector<SortDescriptor> &descriptors);
    void rearrangeObjects();

    void addObject(const Value &object);
    void addObjects(const Value::List &objects);
    // The same, taking the objects over: a load of many rows into an emptied list copies none.
    void addObjects(Value::List &&objects);
    void insertObject_atArrangedObjectIndex(const Value &object, size_t index);
    // Objects are found by identity (values by equality); the first occurrence goes.
    void removeObject(const Value &object);
    void removeObjects(const Value::List &objects);
    void removeObjectAtArrangedObjectIndex(size_t index);
    void removeObjectsAtArrangedObjectIndexes(const std::vector<size_t> &indexes);
    void removeAllObjects();

    // Batches. Every change between beginUpdates and the matching endUpdates (they nest) is
    // gathered; the outermost endUpdates arranges once and announces once, as one change.
    // Inside a batch, content() is the gathered content, while arrangedObjects() and the
    // selection stay those of before the batch. Selecting by arranged index inside a batch
    // first applies what was gathered (indexes need an arrangement), as its own change.
    void beginUpdates();
    void endUpdates();
    // The changes made by `changes` as one batch; the batch ends also when it throws.
    template <class F>
    void performBatchUpdates(F &&changes) {
        beginUpdates();
        struct End {
            ArrayController *list;
            ~End() { list->endUpdates(); }
        } end{this};
        changes();
    }
    bool isBatching() const { return batchDepth_ > 0; }

    // Indexes into arrangedObjects, ascending. A change of the selection alone costs the
    // selection: it neither rearranges nor compares the lists, and announces only the keys
    // from "selectionIndexes" on.
    const std::vector<size_t> &selectionIndexes() const { return selection_; }
    // Answers whether the selection changed. Indexes past the end are dropped.
    bool setSelectionIndexes(const std::vector<size_t> &indexes);
    bool setSelectionIndex(int64_t index);
    bool addSelectionIndexes(const std::vector<size_t> &indexes);
    bool removeSelectionIndexes(const std::vector<size_t> &indexes);
    bool setSelectedObjects(const Value::List &objects);
    // -1 when nothing is selected, else the first selected index.
    int64_t selectionIndex() const { return selection_.empty() ? -1 : static_cast<int64_t>(selection_.front()); }
    // In arranged order.
    Value::List selectedObjects() const;
    bool canRemove() const { return !selection_.empty(); }

    // The selection options of the platform.
    bool selectsInsertedObjects() const { return selectsInserted_; }
    void setSelectsInsertedObjects(bool selects) { selectsInserted_ = selects; }
    bool avoidsEmptySelection() const { return avoidsEmpty_; }
    void setAvoidsEmptySelection(bool avoids) { avoidsEmpty_ = avoids; }
    bool preservesSelection() const { return preserves_; }
    void setPreservesSelection(bool preserves) { preserves_ = preserves; }

    // Actions of add and remove buttons.
    void remove(const std::shared_ptr<Object> &sender);

private:
    // Applies a new content and selection (by objects) with one announcement of each key
    // that changes.
    // Content that is `inArrangedOrder` is its own arrangement.
    void commit(Value content, const Value::List *selectedObjects, const Value::List *inserted,
                bool inArrangedOrder = false);
    // Commits now, or gathers into the batch.
    void change(Value content, const Value::List *selectedObjects, const Value::List *inserted,
                bool inArrangedOrder = false);
    void flushBatch();
    Value::List arrange(const Value::List &content) const;
    std::vector<size_t> indexesOf(const Value::List &arranged, const Value::List &objects) const;
    void applySelection(std::vector<size_t> indexes);
    // Sets the selection of the present arrangement (ascending indexes within it), announcing
    // only the selection's keys, and only when it changes.
    void commitSelection(std::vector<size_t> selection);

    // What a batch gathered: the content, a selection by objects when a change set one, and
    // the objects inserted since (which a list that selects inserted objects selects).
    struct Pending {
        Value content;
        std::optional<Value::List> selected;
        Value::List inserted;
        bool changed = false;
        bool inArrangedOrder = false;  // the gathered content is its own arrangement
    };
    std::optional<Pending> pending_;
    int batchDepth_ = 0;

    Value content_{Value::List{}}, arranged_{Value::List{}};
    std::vector<size_t> selection_;
    std::vector<SortDescriptor> sort_;
    bool selectsInserted_ = false, avoidsEmpty_ = false, preserves_ = true;
};

}  // namespace vdz::ui
