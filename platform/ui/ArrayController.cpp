/*
 * Keeps a content list, its sorted arrangement and a selection of arranged rows in step, and tells
 * key-value observers what changed. Editing calls hand a whole new content list to change, which
 * commits it at once or, while a batch is open, stores it in pending_ until flushBatch. commit
 * sorts, finds the new selection, compares old with new, and replaces the three members between
 * the willChange and didChange calls. Selecting by index needs no sort of its own: applySelection
 * flushes an open batch, tidies the indexes and calls commitSelection. beginUpdates and endUpdates
 * must pair, as the outermost end commits what is still gathered.
 */
#include "platform/ui/ArrayController.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "platform/ui/ClassNames.h"
#include "platform/ui/Dictionary.h"
#include "platform/ui/KindValues.h"

namespace vdz::ui {

namespace {

// A layout's sort descriptors: a list of {"key", "ascending", "caseInsensitive"}.
std::string setLayoutSortDescriptors(ArrayController &list, const Value &v) {
    if (!v.isList()) return "is not a list";
    // The descriptors gather in a local list and reach the controller only after the last one has
    // passed its checks, so a faulty entry leaves the present order as it was. An empty returned
    // text means success; otherwise it says what is wrong.
    std::vector<SortDescriptor> sort;
    for (const auto &e : v.listValue()) {
        auto d = e.objectAs<Dictionary>();
        if (!d || !d->containsKey("key")) return "holds a sort descriptor without \"key\"";
        // An attribute the layout leaves out keeps the default that SortDescriptor gives it; only
        // "key" is required.
        SortDescriptor s;
        for (const auto &[key, value] : d->values()) {
            bool text = key == "key";
            if (!text && key != "ascending" && key != "caseInsensitive")
                return "holds a sort descriptor with the unknown attribute \"" + key + "\"";
            // "key" must be a text and the two flags must be booleans, so {"key": "name",
            // "ascending": "yes"} is refused with the message that "ascending" is not true or
            // false.
            if (text ? !value.isText() : !value.isBool())
                return "holds a sort descriptor whose \"" + key + "\" is not " + (text ? "a text" : "true or false");
            if (text) s.key = value.stringValue();
            else if (key == "ascending") s.ascending = value.boolValue();
            else s.caseInsensitive = value.boolValue();
        }
        sort.push_back(s);
    }
    list.setSortDescriptors(sort);
    return {};
}

}  // namespace


ArrayController::ArrayController() = default;
ArrayController::~ArrayController() = default;

namespace {

// Objects by identity, other values by equality.
bool same(const Value &a, const Value &b) { return a == b; }

}  // namespace

Value::List ArrayController::arrange(const Value::List &content) const {
    // Without descriptors the arranged order is the content order, and fewer than two rows have
    // nothing to compare.
    if (sort_.empty() || content.size() < 2) return content;
    // The one comparison of the toolkit: the controller's own order and a load's joined parts
    // can never differ.
    return Arrangement::arranged(sort_, content);
}

std::vector<size_t> ArrayController::indexesOf(const Value::List &arranged, const Value::List &objects) const {
    std::vector<size_t> out;
    if (objects.empty() || arranged.empty()) return out;
    // Each arranged position answers for at most one requested object: in rows {a, a, b}, asking
    // for {a} gives {0} and asking for {a, a} gives {0, 1}. Objects that are not found add
    // nothing, so the result can be shorter than the request.
    std::vector<bool> used(arranged.size(), false);
    auto linear = [&](const Value &o) {
        for (size_t i = 0; i < arranged.size(); ++i) {
            if (!used[i] && same(arranged[i], o)) {
                used[i] = true;
                out.push_back(i);
                return;
            }
        }
    };
    if (objects.size() <= 4) {
        for (const auto &o : objects) linear(o);
    } else {
        // Objects are found by identity, so a table of where each object stands finds a large
        // selection in one pass instead of one pass per selected object.
        std::unordered_map<const Object *, std::vector<size_t>> where;
        // The walk runs backwards so that the lowest position of an object ends up last in its
        // list, where back and pop_back take it cheaply. An object at 2 and 7 is stored as {7, 2}
        // and hands out 2 first, the same choice the linear search makes.
        for (size_t i = arranged.size(); i-- > 0;)
            if (const Object *o = arranged[i].objectPointer()) where[o].push_back(i);
        for (const auto &o : objects) {
            // Values that are no objects have no pointer to look up and are compared one by one,
            // even in a large request.
            if (!o.isObject()) {
                linear(o);
                continue;
            }
            auto it = where.find(o.objectPointer());
            if (it == where.end() || it->second.empty()) continue;
            size_t i = it->second.back();
            it->second.pop_back();
            used[i] = true;
            out.push_back(i);
        }
    }
    // Positions were found in the order of the request. A selection must be ascending, both for
    // selectionIndex, which reads its front, and for the plain vector comparisons that detect a
    // change.
    std::sort(out.begin(), out.end());
    return out;
}

// Reads selection_ against arranged_, so commit has to call it before it replaces either of them;
// afterwards the old indexes would name other rows.
Value::List ArrayController::selectedObjects() const {
    const Value::List &arranged = arrangedObjects();
    Value::List out;
    out.reserve(selection_.size());
    for (size_t i : selection_)
        if (i < arranged.size()) out.push_back(arranged[i]);
    return out;
}

namespace {

// The keys a change announces, in the documented order.
std::vector<const char *> changedKeys(bool content, bool arranged, bool indexes, bool objects) {
    // Both callers run willChange forwards and didChange backwards through this list, so the order
    // of the pushes is the order observers see.
    std::vector<const char *> keys;
    if (content) keys.push_back("content");
    if (arranged) keys.push_back("arrangedObjects");
    if (indexes) {
        keys.push_back("selectionIndexes");
        keys.push_back("selectionIndex");
    }
    if (indexes || objects) {
        keys.push_back("selectedObjects");
        keys.push_back("canRemove");
    }
    return keys;
}

// Lists of the controller compare by identity first: an unchanged list is shared, not copied.
bool sameList(const Value &a, const Value &b) { return a.sharesListWith(b) || a.listValue() == b.listValue(); }

}  // namespace

// The new selection comes from the first source that applies: an explicit list of objects, the
// inserted objects if the list selects those, the objects selected so far, or the old index
// numbers. All comparing is done before the first willChange, while the members still hold the old
// state.
void ArrayController::commit(Value content, const Value::List *selected, const Value::List *inserted,
                             bool inArrangedOrder) {
    Value arranged = inArrangedOrder ? content : Value(arrange(content.listValue()));
    const Value::List &rows = arranged.listValue();
    std::vector<size_t> selection;
    if (selected) {
        selection = indexesOf(rows, *selected);
    } else if (selectsInserted_ && inserted && !inserted->empty()) {
        selection = indexesOf(rows, *inserted);
    } else if (preserves_) {
        selection = indexesOf(rows, selectedObjects());
    } else {
        // Here the positions stay and the rows under them may change: {1, 4} over three remaining
        // rows becomes {1}.
        for (size_t i : selection_)
            if (i < rows.size()) selection.push_back(i);
    }
    // The row nearest to the old first selected index steps in. If index 4 of five rows was
    // selected and that row goes, min(4, 3) selects index 3; with no earlier selection it is index
    // 0. An empty arrangement keeps an empty selection, which also keeps rows.size() - 1 from
    // wrapping.
    if (avoidsEmpty_ && selection.empty() && !rows.empty()) {
        size_t near = selection_.empty() ? 0 : std::min(selection_.front(), rows.size() - 1);
        selection.push_back(near);
    }
    bool contentChanged = !sameList(content, content_);
    bool arrangedChanged = !sameList(arranged, arranged_);
    bool indexesChanged = selection != selection_;
    // Without a change of indexes the selected objects differ only where the arrangement did.
    bool objectsChanged = false;
    // Equal indexes can still name other objects: with selection {0} kept by position, reversing
    // the sort puts another row at 0. When the indexes did change, changedKeys adds the object
    // keys anyway, so no comparison is needed.
    if (!indexesChanged && arrangedChanged) {
        const Value::List &old = arrangedObjects();
        for (size_t i : selection)
            if (!(i < old.size() && same(old[i], rows[i]))) objectsChanged = true;
    }
    auto keys = changedKeys(contentChanged, arrangedChanged, indexesChanged, objectsChanged);
    // Observers called here still read the old values. The members are replaced only after the
    // last willChange, and together, so no didChange sees a new arrangement with an old selection.
    for (const char *k : keys) willChangeValueForKey(k);
    content_ = std::move(content);
    arranged_ = std::move(arranged);
    selection_ = std::move(selection);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) didChangeValueForKey(*it);
}

// Expects ascending indexes without repeats, all below the arranged count; applySelection and
// indexesOf deliver them so.
void ArrayController::commitSelection(std::vector<size_t> selection) {
    const size_t n = arrangedObjects().size();
    if (avoidsEmpty_ && selection.empty() && n > 0) {
        size_t near = selection_.empty() ? 0 : std::min(selection_.front(), n - 1);
        selection.push_back(near);
    }
    // This test comes after the replacement for an empty selection. Clearing {3} in a list that
    // avoids an empty selection turns into {3} again and announces nothing.
    if (selection == selection_) return;
    auto keys = changedKeys(false, false, true, true);
    for (const char *k : keys) willChangeValueForKey(k);
    selection_ = std::move(selection);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) didChangeValueForKey(*it);
}

void ArrayController::change(Value content, const Value::List *selected, const Value::List *inserted,
                             bool inArrangedOrder) {
    if (!pending_) {
        commit(std::move(content), selected, inserted, inArrangedOrder);
        return;
    }
    // A later change replaces the gathered content whole, because callers build theirs from
    // content(), which already includes the earlier changes of the batch. The inArrangedOrder flag
    // describes just this content and is therefore overwritten with it.
    pending_->content = std::move(content);
    pending_->changed = true;
    pending_->inArrangedOrder = inArrangedOrder;
    // An explicit selection outranks objects inserted before it. A change that brings no selection
    // leaves the one gathered earlier in place.
    if (selected) {
        pending_->selected = *selected;
        pending_->inserted.clear();
    }
    // Only a list that selects inserted objects looks at them.
    if (selectsInserted_ && inserted && !inserted->empty()) {
        pending_->inserted.insert(pending_->inserted.end(), inserted->begin(), inserted->end());
        // The objects inserted last decide the selection of a list that selects them.
        if (selectsInserted_) pending_->selected.reset();
    }
}

void ArrayController::beginUpdates() {
    // Only the outermost call takes a snapshot; a nested one merely counts, or it would discard
    // what has been gathered.
    if (batchDepth_++ == 0) pending_ = Pending{content_, std::nullopt, {}, false};
}

void ArrayController::endUpdates() {
    // An end without a begin is ignored, so the depth never falls below zero.
    if (batchDepth_ == 0) return;
    if (--batchDepth_ == 0) flushBatch();
}

void ArrayController::flushBatch() {
    if (!pending_) return;
    // The gathered state is taken out before committing, so content() reads content_ again while
    // observers are being told.
    Pending gathered = std::move(*pending_);
    pending_.reset();
    if (gathered.changed)
        commit(std::move(gathered.content), gathered.selected ? &*gathered.selected : nullptr, &gathered.inserted,
               gathered.inArrangedOrder);
    // When a flush happens in the middle of a batch, as for a selection by index, gathering goes
    // on from the content just committed. From endUpdates the depth is already 0 and nothing is
    // reopened.
    if (batchDepth_ > 0) pending_ = Pending{content_, std::nullopt, {}, false};
}

void ArrayController::setContent(const Value::List &content) { change(Value(content), nullptr, nullptr); }

void ArrayController::setContentInArrangedOrder(const Value &rows) {
    // A value that is no list counts as an empty list.
    change(rows.isList() ? rows : Value(Value::List{}), nullptr, nullptr, true);
}

void ArrayController::setContent(Arrangement &&arrangement) {
    // The rows are already sorted for this controller, so content() takes that sorted order too,
    // not the order of their places.
    if (arrangement.descriptors() == sort_) {
        change(Value(arrangement.takeRows()), nullptr, nullptr, true);
        return;
    }
    // Rows arranged under other descriptors are the content in the order of their places.
    change(Value(arrangement.takeRowsInPlaceOrder()), nullptr, nullptr);
}

void ArrayController::setSortDescriptors(const std::vector<SortDescriptor> &descriptors) {
    // The descriptors are announced under their own key, even inside a batch, and come before
    // rearranging because arrange reads sort_.
    changeValueForKey("sortDescriptors", sort_, descriptors);
    rearrangeObjects();
}

void ArrayController::rearrangeObjects() {
    if (pending_) {
        pending_->changed = true;
        // The gathered rows may have been in order under the earlier descriptors only, so the flag
        // is dropped and the commit sorts them.
        pending_->inArrangedOrder = false;
    } else {
        commit(content_, nullptr, nullptr);
    }
}

void ArrayController::addObject(const Value &object) { addObjects({object}); }

void ArrayController::addObjects(const Value::List &objects) {
    if (objects.empty()) return;
    Value::List content = this->content();
    content.insert(content.end(), objects.begin(), objects.end());
    change(Value(std::move(content)), nullptr, &objects);
}

void ArrayController::addObjects(Value::List &&objects) {
    if (objects.empty()) return;
    if (!content().empty()) {
        addObjects(static_cast<const Value::List &>(objects));
        return;
    }
    // Into an empty list the objects go as they are; only a list that selects inserted
    // objects needs them once more.
    Value::List inserted;
    // The copy must be made before the next line moves the rows away.
    if (selectsInserted_) inserted = objects;
    change(Value(std::move(objects)), nullptr, &inserted);
}

void ArrayController::insertObject_atArrangedObjectIndex(const Value &object, size_t index) {
    // With sort descriptors the object takes its sorted place; the index places it in the
    // content otherwise.
    flushBatch();
    Value::List content = content_.listValue();
    const Value::List &arranged = arrangedObjects();
    // The arranged index is turned into a content position by finding the row shown there. With
    // content {a, b, c} shown unsorted, index 1 finds b and gives {a, x, b, c}; an index past the
    // end appends.
    size_t at = content.size();
    if (index < arranged.size()) {
        for (size_t i = 0; i < content.size(); ++i)
            if (same(content[i], arranged[index])) {
                at = i;
                break;
            }
    }
    content.insert(content.begin() + static_cast<std::ptrdiff_t>(at), object);
    Value::List inserted{object};
    change(Value(std::move(content)), nullptr, &inserted);
}

void ArrayController::removeObject(const Value &object) { removeObjects({object}); }

void ArrayController::removeObjects(const Value::List &objects) {
    if (objects.empty()) return;
    const Value::List &current = content();
    // The first occurrence of each object goes; a table of occurrences keeps removing many
    // rows from a long list one pass.
    std::vector<bool> gone(current.size(), false);
    bool removed = false;
    std::unordered_map<const Object *, std::vector<size_t>> where;
    // Filled backwards, so that back() is the first occurrence still present. For four objects or
    // fewer the table stays empty and the loop below searches directly.
    if (objects.size() > 4)
        for (size_t i = current.size(); i-- > 0;)
            if (const Object *c = current[i].objectPointer()) where[c].push_back(i);
    for (const auto &o : objects) {
        if (!where.empty() && o.isObject()) {
            auto it = where.find(o.objectPointer());
            if (it == where.end() || it->second.empty()) continue;
            gone[it->second.back()] = true;
            it->second.pop_back();
            removed = true;
            continue;
        }
        for (size_t i = 0; i < current.size(); ++i) {
            if (!gone[i] && same(current[i], o)) {
                gone[i] = true;
                removed = true;
                break;
            }
        }
    }
    // Objects that are not in the list cause no commit and do not mark an open batch as changed.
    if (!removed) return;
    Value::List content;
    content.reserve(current.size());
    for (size_t i = 0; i < current.size(); ++i)
        if (!gone[i]) content.push_back(current[i]);
    change(Value(std::move(content)), nullptr, nullptr);
}

void ArrayController::removeObjectAtArrangedObjectIndex(size_t index) { removeObjectsAtArrangedObjectIndexes({index}); }

void ArrayController::removeObjectsAtArrangedObjectIndexes(const std::vector<size_t> &indexes) {
    // Nothing is flushed here: inside a batch the indexes count the arrangement from before it,
    // and the rows they name are then removed from the gathered content.
    const Value::List &arranged = arrangedObjects();
    Value::List objects;
    for (size_t i : indexes)
        if (i < arranged.size()) objects.push_back(arranged[i]);
    removeObjects(objects);
}

void ArrayController::removeAllObjects() {
    if (content().empty()) return;
    // An empty list, not null, states that nothing is selected. In a batch it also clears the
    // objects gathered as inserted, and rows put back afterwards do not regain their old selection
    // through preserves_.
    Value::List none;
    change(Value(Value::List{}), &none, nullptr);
}

void ArrayController::applySelection(std::vector<size_t> indexes) {
    flushBatch();
    // Sorting has to come first, as unique drops only neighbouring repeats and lower_bound needs
    // order. With six rows, {5, 2, 2, 9} becomes {2, 5}.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    const size_t n = arrangedObjects().size();
    indexes.erase(std::lower_bound(indexes.begin(), indexes.end(), n), indexes.end());
    commitSelection(std::move(indexes));
}

bool ArrayController::setSelectionIndexes(const std::vector<size_t> &indexes) {
    // Copied before applySelection flushes a batch, so a selection changed by the gathered commit
    // counts in the answer as well.
    auto before = selection_;
    applySelection(indexes);
    return before != selection_;
}

bool ArrayController::setSelectionIndex(int64_t index) {
    // A negative index clears the selection, unless the list avoids an empty one; then
    // commitSelection picks a row.
    if (index < 0) return setSelectionIndexes({});
    return setSelectionIndexes({static_cast<size_t>(index)});
}

bool ArrayController::addSelectionIndexes(const std::vector<size_t> &indexes) {
    auto all = selection_;
    // Repeats and disorder are harmless here, since applySelection sorts and removes them.
    all.insert(all.end(), indexes.begin(), indexes.end());
    return setSelectionIndexes(all);
}

bool ArrayController::removeSelectionIndexes(const std::vector<size_t> &indexes) {
    std::vector<size_t> kept;
    for (size_t i : selection_)
        if (std::find(indexes.begin(), indexes.end(), i) == indexes.end()) kept.push_back(i);
    return setSelectionIndexes(kept);
}

bool ArrayController::setSelectedObjects(const Value::List &objects) {
    if (pending_) {
        // The selected objects may have been added in this same batch and have no index yet, so
        // they are kept as objects and looked up at the commit. Whether the selection will differ
        // is not known by then, and the answer is true regardless.
        change(pending_->content, &objects, nullptr);
        return true;
    }
    auto before = selection_;
    commitSelection(indexesOf(arrangedObjects(), objects));
    return before != selection_;
}

void ArrayController::remove(const std::shared_ptr<Object> &) { removeObjects(selectedObjects()); }

void ArrayController::describeKind(ClassRegistry &r) {
    // A null "selectionIndex" is passed on as -1, which clears the selection. "arrangedObjects",
    // "canRemove" and "count" are registered with a getter alone, as they follow from the other
    // state.
    r.define<ArrayController>(kArrayControllerClassName)
        .summary("a list of objects arranged by sort descriptors, with a selection")
        .property(
            "content", [](const ArrayController &a) { return a.contentValue(); },
            [](ArrayController &a, const Value &v) { a.setContent(v.listValue()); }, kinds::kSelf)
        .property("arrangedObjects", [](const ArrayController &a) { return a.arrangedObjectsValue(); })
        .property(
            "selectionIndexes", [](const ArrayController &a) { return kinds::indexes(a.selectionIndexes()); },
            [](ArrayController &a, const Value &v) { a.setSelectionIndexes(kinds::indexesOf(v)); }, kinds::kSelf)
        .property(
            "selectionIndex", [](const ArrayController &a) { return Value(a.selectionIndex()); },
            [](ArrayController &a, const Value &v) { a.setSelectionIndex(v.isNull() ? -1 : v.integerValue()); }, kinds::kSelf)
        .property(
            "selectedObjects", [](const ArrayController &a) { return Value(a.selectedObjects()); },
            [](ArrayController &a, const Value &v) { a.setSelectedObjects(v.listValue()); }, kinds::kSelf)
        .property("canRemove", &ArrayController::canRemove)
        .property("count", [](const ArrayController &a) { return Value(static_cast<int64_t>(a.count())); })
        .action("remove:", &ArrayController::remove)
        .layoutAny("sortDescriptors", setLayoutSortDescriptors)
        .layoutTruth("selectsInsertedObjects", &ArrayController::setSelectsInsertedObjects)
        .layoutTruth("avoidsEmptySelection", &ArrayController::setAvoidsEmptySelection)
        .layoutTruth("preservesSelection", &ArrayController::setPreservesSelection)
        .layoutAny("content", [](ArrayController &list, const Value &v) -> std::string {
            // A layout value of another kind is refused with a message and the present content
            // stays.
            if (!v.isList()) return "is not a list";
            list.setContent(v.listValue());
            return {};
        });
}

}  // namespace vdz::ui
