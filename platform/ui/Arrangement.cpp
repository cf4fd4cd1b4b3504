#include "platform/ui/Arrangement.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

#include "platform/text/CaseFolding.h"
#include "platform/ui/Object.h"
#include "platform/ui/SortKeySource.h"

namespace vdz::ui {

namespace {

Value sortValue(const Value &v, const std::string &key) {
    if (key.empty() || key == "self") return v;
    if (auto o = v.objectValue()) return o->valueForKeyPath(key);
    return Value();
}

// One row's value under one sort descriptor, read (and folded) once per arrangement, in the
// ranks of SortDescriptor::compareValues. Texts the arrangement had to make itself, and lists,
// are kept in its block, so that a key stays small: many rows' keys are written once and read
// by every comparison that gets past the heads.
// A text of a key, trivial so that it can share the key's room with the other kinds.
struct KeyText {
    const char *data;
    size_t size;
    std::string_view view() const { return {data, size}; }
};

struct SortKey {
    uint8_t rank = 0;
    bool real = false;  // a number kept as `number`, else as `integer`
    union {
        int64_t integer = 0;
        double number;
        Date::rep ticks;
        const Value *list;
        KeyText text;
        uint64_t place;  // in the slot before a row's keys: the row's place
    };
};

// What an arrangement keeps beside its keys: the texts and lists it made for them.
struct MadeKeys {
    std::deque<std::string> texts;
    std::deque<Value> lists;
};

// `ready` is the row as a SortKeySource, or null.
void makeKey(SortKey &k, const Value &row, const SortKeySource *ready, const SortDescriptor &d, MadeKeys &made) {
    if (ready) {
        if (std::optional<std::string_view> text = ready->sortTextForKey(d.key, d.caseInsensitive)) {
            k.rank = 2;
            k.text = {text->data(), text->size()};
            return;
        }
    }
    Value v = sortValue(row, d.key);
    k.rank = static_cast<uint8_t>(SortDescriptor::rankOfValue(v));
    switch (k.rank) {
    case 1:
        k.real = v.isReal();
        if (k.real) k.number = v.doubleValue();
        else k.integer = v.integerValue();
        break;
    case 2:
    case 4: {
        std::string s = k.rank == 2 ? v.stringValue() : v.description();
        const std::string &kept = made.texts.emplace_back(d.caseInsensitive ? vdz::text::foldCase(s) : std::move(s));
        k.text = {kept.data(), kept.size()};
        break;
    }
    case 3: k.ticks = v.dateValue().time_since_epoch().count(); break;
    case 5: k.list = &made.lists.emplace_back(std::move(v)); break;
    default: break;
    }
}

template <class T>
int threeWay(const T &a, const T &b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

int compareKeys(const SortKey &a, const SortKey &b, bool caseInsensitive) {
    if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
    switch (a.rank) {
    case 1:
        if (a.real || b.real)
            return threeWay(a.real ? a.number : static_cast<double>(a.integer),
                            b.real ? b.number : static_cast<double>(b.integer));
        return threeWay(a.integer, b.integer);
    case 2:
    case 4: return threeWay(a.text.view().compare(b.text.view()), 0);
    case 3: return threeWay(a.ticks, b.ticks);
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

// Two texts whose heads agree: both of at most sixteen bytes are equal but for their lengths;
// else they differ after the head, if at all.
int compareAfterHeads(std::string_view x, std::string_view y) {
    if (x.size() <= 16 && y.size() <= 16) return threeWay(x.size(), y.size());
    return threeWay(x.substr(std::min<size_t>(x.size(), 16)).compare(y.substr(std::min<size_t>(y.size(), 16))), 0);
}

// Rows of one class keep their ready texts at one place inside them: the class is looked up
// once, not for every row. Each arrangement has its own, so that arrangements made on several
// threads share nothing.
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

// The length of a copied text, which stands just before its bytes.
uint32_t lengthAt(const char *copy) {
    uint32_t length;
    std::memcpy(&length, copy, sizeof length);
    return length;
}

}  // namespace

// What the sort and the joins move for each row: where its place and keys are and, when its
// first key is a text, the head of that text and where its copy is. Small, because a sort of
// many rows moves it often.
struct Arrangement::Entry {
    Head head;
    const char *text;    // the copy: its length, then its bytes; null when the first key is no text
    const SortKey *row;  // the row's place, then its keys
    size_t place() const { return row->place; }
    const SortKey *keys() const { return row + 1; }
};

// The keys of the rows of one part: for each row a slot with its place, then its keys; after
// them the first keys' texts, copied side by side, each after its length, so that comparing
// texts whose heads agree reads neighbouring memory rather than every row's own; and what was
// made for the keys.
struct Arrangement::Block {
    std::vector<SortKey> rows;
    MadeKeys made;
};

namespace {

// The order of the keys of two entries: negative when x goes first. (A template only so that
// it can be handed the arrangement's own entries and still be inlined into the sort.)
template <class E>
class KeyOrder {
public:
    explicit KeyOrder(const std::vector<SortDescriptor> &descriptors)
        : descriptors_(descriptors), firstAscending_(descriptors.empty() || descriptors.front().ascending) {}

    [[gnu::always_inline]] int operator()(const E &x, const E &y) const {
        size_t from = 0;
        if (x.text && y.text) {
            if (x.head != y.head) return (x.head < y.head) == firstAscending_ ? -1 : 1;
            std::string_view a(x.text + 4, lengthAt(x.text)), b(y.text + 4, lengthAt(y.text));
            if (int c = compareAfterHeads(a, b); c != 0) return (c < 0) == firstAscending_ ? -1 : 1;
            from = 1;
        }
        const SortKey *a = x.keys(), *b = y.keys();
        for (size_t d = from; d < descriptors_.size(); ++d) {
            int c = compareKeys(a[d], b[d], descriptors_[d].caseInsensitive);
            if (c != 0) return (c < 0) == descriptors_[d].ascending ? -1 : 1;
        }
        return 0;
    }

private:
    const std::vector<SortDescriptor> &descriptors_;
    bool firstAscending_;
};

}  // namespace

Arrangement::Arrangement() = default;
Arrangement::Arrangement(Arrangement &&) noexcept = default;
Arrangement &Arrangement::operator=(Arrangement &&) noexcept = default;
Arrangement::~Arrangement() = default;

bool Arrangement::sortEntries(const Value::List &rows, size_t firstPlace) {
    const size_t n = rows.size(), width = descriptors_.size(), stride = width + 1, slotCount = n * stride;
    auto slotsFor = [](size_t bytes) { return (bytes + sizeof(SortKey) - 1) / sizeof(SortKey); };
    auto block = std::make_unique<Block>();
    // The copies of the first texts follow the keys in the same room, which is made at once for
    // texts of a usual length: a sort of a long list asks for and gives back one large block.
    block->rows.reserve(slotCount + slotsFor(width ? n * 32 : 0));
    block->rows.resize(slotCount);
    ReadyRows readyRows;
    size_t textBytes = 0;
    for (size_t i = 0; i < n; ++i) {
        SortKey *slot = block->rows.data() + i * stride;
        slot->place = firstPlace + i;
        SortKey *keys = slot + 1;
        const SortKeySource *ready = width ? readyRows.of(rows[i].objectPointer()) : nullptr;
        for (size_t d = 0; d < width; ++d) makeKey(keys[d], rows[i], ready, descriptors_[d], block->made);
        if (width && keys[0].rank == 2) textBytes += 4 + keys[0].text.size;
    }
    // Nothing points into the room yet, so it may still move; after this it never does.
    block->rows.resize(slotCount + slotsFor(textBytes));
    const SortKey *const slots = block->rows.data();
    char *const copies = reinterpret_cast<char *>(block->rows.data() + slotCount);
    size_t copied = 0;
    entries_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const SortKey *slot = slots + i * stride;
        Entry &e = entries_[i];
        e.row = slot;
        const SortKey &first = slot[1];
        if (!(width && first.rank == 2) || first.text.size > UINT32_MAX) continue;
        e.head = headOf(first.text.view());
        e.text = copies + copied;
        const auto length = static_cast<uint32_t>(first.text.size);
        std::memcpy(copies + copied, &length, sizeof length);
        if (length) std::memcpy(copies + copied + sizeof length, first.text.data, length);
        copied += sizeof length + length;
    }
    blocks_.push_back(std::move(block));
    KeyOrder<Entry> order(descriptors_);
    auto before = [&order](const Entry &x, const Entry &y) { return order(x, y) < 0; };
    // A filter over a sorted list leaves its rows in order.
    if (std::is_sorted(entries_.begin(), entries_.end(), before)) return false;
    // Rows whose keys all agree keep their order, which is that of their places.
    std::stable_sort(entries_.begin(), entries_.end(), before);
    return true;
}

Arrangement::Arrangement(const std::vector<SortDescriptor> &descriptors, Value::List rows, size_t firstPlace)
    : descriptors_(descriptors) {
    if (rows.empty()) return;
    if (sortEntries(rows, firstPlace)) {
        Value::List sorted;
        sorted.reserve(rows.size());
        for (const Entry &e : entries_) sorted.push_back(std::move(rows[e.place() - firstPlace]));
        rows = std::move(sorted);
    }
    rows_ = std::move(rows);
}

Value::List Arrangement::arranged(const std::vector<SortDescriptor> &descriptors, const Value::List &rows) {
    Arrangement a;
    a.descriptors_ = descriptors;
    if (rows.empty() || !a.sortEntries(rows, 0)) return rows;
    const size_t n = rows.size();
    Value::List out;
    out.reserve(n);
    // Taking a reference to a row writes its count, which lies with the row: in sorted order
    // that is a jump through memory each time, so the rows a few places ahead are fetched
    // while the present one is counted.
    constexpr size_t kAhead = 16;
    for (size_t j = 0; j < n; ++j) {
        if (j + kAhead < n) {
            // A count made with its object lies just before it.
            auto at = reinterpret_cast<uintptr_t>(rows[a.entries_[j + kAhead].place()].objectPointer());
            if (at) __builtin_prefetch(reinterpret_cast<const void *>(at - 16), 1);
        }
        out.push_back(rows[a.entries_[j].place()]);
    }
    return out;
}

Arrangement Arrangement::joined(Arrangement a, Arrangement b) {
    if (a.empty()) return b.empty() && b.descriptors_.empty() ? std::move(a) : std::move(b);
    if (b.empty()) return a;
    if (a.descriptors_ != b.descriptors_)
        throw std::invalid_argument("Arrangement::joined: the parts were arranged under different sort descriptors");
    std::move(b.blocks_.begin(), b.blocks_.end(), std::back_inserter(a.blocks_));
    b.blocks_.clear();
    KeyOrder<Entry> byKeys(a.descriptors_);
    // Where all keys agree, the row of the lower place goes first.
    auto order = [&byKeys](const Entry &x, const Entry &y) {
        int c = byKeys(x, y);
        return c != 0 ? c < 0 : x.place() < y.place();
    };
    auto append = [](Arrangement &to, Arrangement &from) {
        std::move(from.rows_.begin(), from.rows_.end(), std::back_inserter(to.rows_));
        to.entries_.insert(to.entries_.end(), from.entries_.begin(), from.entries_.end());
    };
    // Parts that do not overlap, as a load's parts in the order of their keys, follow each other.
    if (!order(b.entries_.front(), a.entries_.back())) {
        append(a, b);
        return a;
    }
    if (order(b.entries_.back(), a.entries_.front())) {
        b.blocks_ = std::move(a.blocks_);
        append(b, a);
        return b;
    }
    const size_t na = a.size(), nb = b.size();
    Value::List rows;
    std::vector<Entry> entries;
    rows.reserve(na + nb);
    entries.reserve(na + nb);
    size_t i = 0, j = 0;
    auto take = [&](Arrangement &from, size_t &k) {
        rows.push_back(std::move(from.rows_[k]));
        entries.push_back(from.entries_[k]);
        ++k;
    };
    while (i < na && j < nb) {
        if (order(b.entries_[j], a.entries_[i])) take(b, j);
        else take(a, i);
    }
    while (i < na) take(a, i);
    while (j < nb) take(b, j);
    a.rows_ = std::move(rows);
    a.entries_ = std::move(entries);
    return a;
}

size_t Arrangement::size() const { return rows_.size(); }
bool Arrangement::empty() const { return rows_.empty(); }
const std::vector<SortDescriptor> &Arrangement::descriptors() const { return descriptors_; }

Value::List Arrangement::takeRows() {
    Value::List rows = std::move(rows_);
    rows_.clear();
    entries_.clear();
    blocks_.clear();
    return rows;
}

Value::List Arrangement::takeRowsInPlaceOrder() {
    std::vector<size_t> at(rows_.size());
    for (size_t k = 0; k < at.size(); ++k) at[k] = k;
    std::sort(at.begin(), at.end(), [&](size_t x, size_t y) { return entries_[x].place() < entries_[y].place(); });
    Value::List rows;
    rows.reserve(at.size());
    for (size_t k : at) rows.push_back(std::move(rows_[k]));
    takeRows();
    return rows;
}

}  // namespace vdz::ui
