#include "platform/ui/ArrayController.h"

#include <algorithm>

namespace vdz::ui {

ArrayController::ArrayController() = default;
ArrayController::~ArrayController() = default;

namespace {

Value sortValue(const Value &v, const std::string &key) {
    if (key.empty() || key == "self") return v;
    if (auto o = v.objectValue()) return o->valueForKeyPath(key);
    return Value();
}

// Objects by identity, other values by equality.
bool same(const Value &a, const Value &b) { return a == b; }

}  // namespace

Value::List ArrayController::arrange(const Value::List &content) const {
    Value::List out = content;
    if (sort_.empty()) return out;
    std::stable_sort(out.begin(), out.end(), [this](const Value &a, const Value &b) {
        for (const auto &d : sort_) {
            int c = SortDescriptor::compareValues(sortValue(a, d.key), sortValue(b, d.key), d.caseInsensitive);
            if (c != 0) return d.ascending ? c < 0 : c > 0;
        }
        return false;
    });
    return out;
}

std::vector<size_t> ArrayController::indexesOf(const Value::List &arranged, const Value::List &objects) const {
    std::vector<size_t> out;
    std::vector<bool> used(arranged.size(), false);
    for (const auto &o : objects) {
        for (size_t i = 0; i < arranged.size(); ++i) {
            if (!used[i] && same(arranged[i], o)) {
                used[i] = true;
                out.push_back(i);
                break;
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

Value::List ArrayController::selectedObjects() const {
    Value::List out;
    for (size_t i : selection_)
        if (i < arranged_.size()) out.push_back(arranged_[i]);
    return out;
}

void ArrayController::commit(Value::List content, const Value::List *selected, const Value::List *inserted) {
    Value::List arranged = arrange(content);
    std::vector<size_t> selection;
    if (selected) {
        selection = indexesOf(arranged, *selected);
    } else if (selectsInserted_ && inserted && !inserted->empty()) {
        selection = indexesOf(arranged, *inserted);
    } else if (preserves_) {
        selection = indexesOf(arranged, selectedObjects());
    } else {
        for (size_t i : selection_)
            if (i < arranged.size()) selection.push_back(i);
    }
    if (avoidsEmpty_ && selection.empty() && !arranged.empty()) {
        size_t near = selection_.empty() ? 0 : std::min(selection_.front(), arranged.size() - 1);
        selection.push_back(near);
    }
    Value::List oldSelected = selectedObjects();
    Value::List newSelected;
    for (size_t i : selection) newSelected.push_back(arranged[i]);

    bool contentChanged = !(Value(content) == Value(content_));
    bool arrangedChanged = !(Value(arranged) == Value(arranged_));
    bool indexesChanged = selection != selection_;
    bool objectsChanged = !(Value(newSelected) == Value(oldSelected));
    std::vector<const char *> keys;
    if (contentChanged) keys.push_back("content");
    if (arrangedChanged) keys.push_back("arrangedObjects");
    if (indexesChanged) {
        keys.push_back("selectionIndexes");
        keys.push_back("selectionIndex");
    }
    if (indexesChanged || objectsChanged) {
        keys.push_back("selectedObjects");
        keys.push_back("canRemove");
    }
    for (const char *k : keys) willChangeValueForKey(k);
    content_ = std::move(content);
    arranged_ = std::move(arranged);
    selection_ = std::move(selection);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) didChangeValueForKey(*it);
}

void ArrayController::setContent(const Value::List &content) { commit(content, nullptr, nullptr); }

void ArrayController::setSortDescriptors(const std::vector<SortDescriptor> &descriptors) {
    changeValueForKey("sortDescriptors", sort_, descriptors);
    rearrangeObjects();
}

void ArrayController::rearrangeObjects() { commit(content_, nullptr, nullptr); }

void ArrayController::addObject(const Value &object) { addObjects({object}); }

void ArrayController::addObjects(const Value::List &objects) {
    if (objects.empty()) return;
    Value::List content = content_;
    content.insert(content.end(), objects.begin(), objects.end());
    commit(std::move(content), nullptr, &objects);
}

void ArrayController::insertObject_atArrangedObjectIndex(const Value &object, size_t index) {
    // With sort descriptors the object takes its sorted place; the index places it in the
    // content otherwise.
    Value::List content = content_;
    size_t at = content.size();
    if (index < arranged_.size()) {
        for (size_t i = 0; i < content.size(); ++i)
            if (same(content[i], arranged_[index])) {
                at = i;
                break;
            }
    }
    content.insert(content.begin() + static_cast<std::ptrdiff_t>(at), object);
    Value::List inserted{object};
    commit(std::move(content), nullptr, &inserted);
}

void ArrayController::removeObject(const Value &object) { removeObjects({object}); }

void ArrayController::removeObjects(const Value::List &objects) {
    Value::List content = content_;
    bool removed = false;
    for (const auto &o : objects) {
        auto it = std::find_if(content.begin(), content.end(), [&](const Value &v) { return same(v, o); });
        if (it != content.end()) {
            content.erase(it);
            removed = true;
        }
    }
    if (removed) commit(std::move(content), nullptr, nullptr);
}

void ArrayController::removeObjectAtArrangedObjectIndex(size_t index) { removeObjectsAtArrangedObjectIndexes({index}); }

void ArrayController::removeObjectsAtArrangedObjectIndexes(const std::vector<size_t> &indexes) {
    Value::List objects;
    for (size_t i : indexes)
        if (i < arranged_.size()) objects.push_back(arranged_[i]);
    removeObjects(objects);
}

void ArrayController::removeAllObjects() {
    if (content_.empty()) return;
    Value::List none;
    commit({}, &none, nullptr);
}

void ArrayController::applySelection(std::vector<size_t> indexes) {
    Value::List objects;
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (size_t i : indexes)
        if (i < arranged_.size()) objects.push_back(arranged_[i]);
    commit(content_, &objects, nullptr);
}

bool ArrayController::setSelectionIndexes(const std::vector<size_t> &indexes) {
    auto before = selection_;
    applySelection(indexes);
    return before != selection_;
}

bool ArrayController::setSelectionIndex(int64_t index) {
    if (index < 0) return setSelectionIndexes({});
    return setSelectionIndexes({static_cast<size_t>(index)});
}

bool ArrayController::addSelectionIndexes(const std::vector<size_t> &indexes) {
    auto all = selection_;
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
    auto before = selection_;
    commit(content_, &objects, nullptr);
    return before != selection_;
}

void ArrayController::remove(const std::shared_ptr<Object> &) { removeObjects(selectedObjects()); }

}  // namespace vdz::ui
