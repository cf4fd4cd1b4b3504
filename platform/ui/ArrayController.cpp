#include "platform/ui/ArrayController.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>
#include <typeinfo>
#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_map>

#include "platform/text/CaseFolding.h"
#include "platform/ui/SortKeySource.h"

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

// One row's value under one sort descriptor, read (and folded) once per arrangement, in the
// ranks of SortDescriptor::compareValues. Texts the list had to make itself, and lists, are
// kept beside the keys, so that a key stays small and a sort of many rows moves little.
struct SortKey {
    int rank = 0;
    bool real = false;
    int64_t integer = 0;
    double number = 0;
    Date date;
    std::string_view text;
    const Value *list = nullptr;
};

struct MadeKeys {
    std::deque<std::string> texts;
    std::deque<Value> lists;
};

// `ready` is the row as a SortKeySource, or null.
void makeKey(SortKey &k, const Value &row, const SortKeySource *ready, const SortDescriptor &d, MadeKeys &made) {
    if (ready) {
        if (std::optional<std::string_view> text = ready->sortTextForKey(d.key, d.caseInsensitive)) {
            k.rank = 2;
            k.text = *text;
            return;
        }
    }
    Value v = sortValue(row, d.key);
    k.rank = SortDescriptor::rankOfValue(v);
    switch (k.rank) {
    case 1:
        k.real = v.isReal();
        k.integer = v.integerValue();
        k.number = v.doubleValue();
        break;
    case 2:
    case 4: {
        std::string s = k.rank == 2 ? v.stringValue() : v.description();
        k.text = made.texts.emplace_back(d.caseInsensitive ? vdz::text::foldCase(s) : std::move(s));
        break;
    }
    case 3: k.date = v.dateValue(); break;
    case 5: k.list = &made.lists.emplace_back(std::move(v)); break;
    default: break;
    }
}

int compareKeys(const SortKey &a, const SortKey &b, bool caseInsensitive) {
    if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
    switch (a.rank) {
    case 1:
        if (a.real || b.real) return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
        return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
    case 2:
    case 4: {
        int c = a.text.compare(b.text);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case 3: return a.date < b.date ? -1 : a.date > b.date ? 1 : 0;
    case 5: return SortDescriptor::compareValues(*a.list, *b.list, caseInsensitive);
    default: return 0;
    }
}

// The first sixteen bytes of a text as two numbers, zeros after its end: two heads that
// differ order their texts as the texts' bytes do, and most names differ in their first
// sixteen bytes, so most comparisons never reach the texts.
struct Head {
    uint64_t high = 0, low = 0;
    auto operator<=>(const Head &) const = default;
};

uint64_t bigEndian8(const char *bytes, size_t size) {
    unsigned char eight[8] = {};
    std::memcpy(eight, bytes, std::min<size_t>(size, 8));
    uint64_t value;
    std::memcpy(&value, eight, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(value) : value;
}

Head headOf(std::string_view text) {
    return {bigEndian8(text.data(), text.size()),
            text.size() > 8 ? bigEndian8(text.data() + 8, text.size() - 8) : 0};
}

// What the sort moves: the row's place in the content and, when its first key is a text, the
// head of that text and where a copy of the text stands. The copies lie side by side, so that
// comparing texts whose heads agree reads neighbouring memory rather than every row's own.
struct Item {
    Head head;
    uint32_t index;
    uint32_t at, length;
    bool text;
};

// Rows of one class keep their ready texts at one place inside them: the class is looked up
// once, not for every row.
class ReadyRows {
public:
    const SortKeySource *of(const Object *object) {
        if (!object) return nullptr;
        const std::type_info &type = typeid(*object);
        if (type_ != &type) {
            type_ = &type;
            const auto *ready = dynamic_cast<const SortKeySource *>(object);
            offset_ = ready ? reinterpret_cast<const char *>(ready) - reinterpret_cast<const char *>(object) : kNone;
        }
        if (offset_ == kNone) return nullptr;
        return reinterpret_cast<const SortKeySource *>(reinterpret_cast<const char *>(object) + offset_);
    }

private:
    static constexpr ptrdiff_t kNone = PTRDIFF_MIN;
    const std::type_info *type_ = nullptr;
    ptrdiff_t offset_ = kNone;
};

}  // namespace

Value::List ArrayController::arrange(const Value::List &content) const {
    if (sort_.empty() || content.size() < 2) return content;
    const size_t n = content.size(), width = sort_.size();
    MadeKeys made;
    std::vector<SortKey> keys(n * width);
    std::vector<Item> items(n);
    size_t textBytes = 0;
    ReadyRows readyRows;
    for (size_t i = 0; i < n; ++i) {
        const SortKeySource *ready = readyRows.of(content[i].objectPointer());
        for (size_t d = 0; d < width; ++d) makeKey(keys[i * width + d], content[i], ready, sort_[d], made);
        if (keys[i * width].rank == 2) textBytes += keys[i * width].text.size();
    }
    // Beyond what 32 bits count, the texts are compared where they are.
    const bool copied = textBytes <= UINT32_MAX;
    std::string texts;
    if (copied) texts.reserve(textBytes);
    for (size_t i = 0; i < n; ++i) {
        const SortKey &first = keys[i * width];
        Item &item = items[i];
        item = {{}, static_cast<uint32_t>(i), 0, 0, first.rank == 2 && copied};
        if (!item.text) continue;
        item.head = headOf(first.text);
        item.at = static_cast<uint32_t>(texts.size());
        item.length = static_cast<uint32_t>(first.text.size());
        texts.append(first.text);
    }
    const bool firstAscending = sort_.front().ascending;
    // The texts of two items whose heads agree: both of at most sixteen bytes are equal but for
    // their lengths; else they differ after the head, if at all.
    auto compareTexts = [&](const Item &x, const Item &y) {
        if (x.length <= 16 && y.length <= 16) return x.length < y.length ? -1 : x.length > y.length ? 1 : 0;
        auto rest = [&](const Item &item) {
            return std::string_view(texts).substr(item.at + std::min<uint32_t>(item.length, 16),
                                                  item.length - std::min<uint32_t>(item.length, 16));
        };
        int c = rest(x).compare(rest(y));
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    };
    // Negative when x goes first, by the keys alone.
    auto compare = [&](const Item &x, const Item &y) {
        size_t from = 0;
        if (x.text && y.text) {
            if (x.head != y.head) return (x.head < y.head) == firstAscending ? -1 : 1;
            if (int c = compareTexts(x, y); c != 0) return (c < 0) == firstAscending ? -1 : 1;
            from = 1;
        }
        const SortKey *a = &keys[size_t{x.index} * width], *b = &keys[size_t{y.index} * width];
        for (size_t d = from; d < width; ++d) {
            int c = compareKeys(a[d], b[d], sort_[d].caseInsensitive);
            if (c != 0) return (c < 0) == sort_[d].ascending ? -1 : 1;
        }
        return 0;
    };
    auto before = [&](const Item &x, const Item &y) { return compare(x, y) < 0; };
    if (std::is_sorted(items.begin(), items.end(), before)) return content;
    // Rows whose keys are all alike keep their order.
    std::stable_sort(items.begin(), items.end(), before);
    Value::List out;
    out.reserve(n);
    // Taking a reference to a row writes its count, which lies with the row: in sorted order
    // that is a jump through memory each time, so the rows a few places ahead are fetched
    // while the present one is counted.
    constexpr size_t kAhead = 16;
    for (size_t j = 0; j < n; ++j) {
        if (j + kAhead < n) {
            // A count made with its object lies just before it.
            auto at = reinterpret_cast<uintptr_t>(content[items[j + kAhead].index].objectPointer());
            if (at) __builtin_prefetch(reinterpret_cast<const void *>(at - 16), 1);
        }
        out.push_back(content[items[j].index]);
    }
    return out;
}

std::vector<size_t> ArrayController::indexesOf(const Value::List &arranged, const Value::List &objects) const {
    std::vector<size_t> out;
    if (objects.empty() || arranged.empty()) return out;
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
        for (size_t i = arranged.size(); i-- > 0;)
            if (const Object *o = arranged[i].objectPointer()) where[o].push_back(i);
        for (const auto &o : objects) {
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
    std::sort(out.begin(), out.end());
    return out;
}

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
        for (size_t i : selection_)
            if (i < rows.size()) selection.push_back(i);
    }
    if (avoidsEmpty_ && selection.empty() && !rows.empty()) {
        size_t near = selection_.empty() ? 0 : std::min(selection_.front(), rows.size() - 1);
        selection.push_back(near);
    }
    bool contentChanged = !sameList(content, content_);
    bool arrangedChanged = !sameList(arranged, arranged_);
    bool indexesChanged = selection != selection_;
    // Without a change of indexes the selected objects differ only where the arrangement did.
    bool objectsChanged = false;
    if (!indexesChanged && arrangedChanged) {
        const Value::List &old = arrangedObjects();
        for (size_t i : selection)
            if (!(i < old.size() && same(old[i], rows[i]))) objectsChanged = true;
    }
    auto keys = changedKeys(contentChanged, arrangedChanged, indexesChanged, objectsChanged);
    for (const char *k : keys) willChangeValueForKey(k);
    content_ = std::move(content);
    arranged_ = std::move(arranged);
    selection_ = std::move(selection);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) didChangeValueForKey(*it);
}

void ArrayController::commitSelection(std::vector<size_t> selection) {
    const size_t n = arrangedObjects().size();
    if (avoidsEmpty_ && selection.empty() && n > 0) {
        size_t near = selection_.empty() ? 0 : std::min(selection_.front(), n - 1);
        selection.push_back(near);
    }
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
    pending_->content = std::move(content);
    pending_->changed = true;
    pending_->inArrangedOrder = inArrangedOrder;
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
    if (batchDepth_++ == 0) pending_ = Pending{content_, std::nullopt, {}, false};
}

void ArrayController::endUpdates() {
    if (batchDepth_ == 0) return;
    if (--batchDepth_ == 0) flushBatch();
}

void ArrayController::flushBatch() {
    if (!pending_) return;
    Pending gathered = std::move(*pending_);
    pending_.reset();
    if (gathered.changed)
        commit(std::move(gathered.content), gathered.selected ? &*gathered.selected : nullptr, &gathered.inserted,
               gathered.inArrangedOrder);
    if (batchDepth_ > 0) pending_ = Pending{content_, std::nullopt, {}, false};
}

void ArrayController::setContent(const Value::List &content) { change(Value(content), nullptr, nullptr); }

void ArrayController::setContentInArrangedOrder(const Value &rows) {
    change(rows.isList() ? rows : Value(Value::List{}), nullptr, nullptr, true);
}

void ArrayController::setSortDescriptors(const std::vector<SortDescriptor> &descriptors) {
    changeValueForKey("sortDescriptors", sort_, descriptors);
    rearrangeObjects();
}

void ArrayController::rearrangeObjects() {
    if (pending_) {
        pending_->changed = true;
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
    if (selectsInserted_) inserted = objects;
    change(Value(std::move(objects)), nullptr, &inserted);
}

void ArrayController::insertObject_atArrangedObjectIndex(const Value &object, size_t index) {
    // With sort descriptors the object takes its sorted place; the index places it in the
    // content otherwise.
    flushBatch();
    Value::List content = content_.listValue();
    const Value::List &arranged = arrangedObjects();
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
    if (!removed) return;
    Value::List content;
    content.reserve(current.size());
    for (size_t i = 0; i < current.size(); ++i)
        if (!gone[i]) content.push_back(current[i]);
    change(Value(std::move(content)), nullptr, nullptr);
}

void ArrayController::removeObjectAtArrangedObjectIndex(size_t index) { removeObjectsAtArrangedObjectIndexes({index}); }

void ArrayController::removeObjectsAtArrangedObjectIndexes(const std::vector<size_t> &indexes) {
    const Value::List &arranged = arrangedObjects();
    Value::List objects;
    for (size_t i : indexes)
        if (i < arranged.size()) objects.push_back(arranged[i]);
    removeObjects(objects);
}

void ArrayController::removeAllObjects() {
    if (content().empty()) return;
    Value::List none;
    change(Value(Value::List{}), &none, nullptr);
}

void ArrayController::applySelection(std::vector<size_t> indexes) {
    flushBatch();
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    const size_t n = arrangedObjects().size();
    indexes.erase(std::lower_bound(indexes.begin(), indexes.end(), n), indexes.end());
    commitSelection(std::move(indexes));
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
    if (pending_) {
        change(pending_->content, &objects, nullptr);
        return true;
    }
    auto before = selection_;
    commitSelection(indexesOf(arrangedObjects(), objects));
    return before != selection_;
}

void ArrayController::remove(const std::shared_ptr<Object> &) { removeObjects(selectedObjects()); }

}  // namespace vdz::ui
