#include "platform/ui/Value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <new>

#include "platform/ui/Object.h"

namespace vdz::ui {

Value::Value(const std::optional<std::string> &s) {
    if (s) v_ = std::make_shared<const std::string>(*s);
}

namespace {

// Dropping a long list drops a reference to each of its objects. The counts lie beside the
// objects, in an order unrelated to the list's; reading a few ahead lets those reads overlap
// instead of each waiting for memory in turn.
struct ReleaseList {
    void operator()(Value::List *list) const {
        constexpr size_t kAhead = 16;
        Value::List &rows = *list;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (i + kAhead < rows.size()) __builtin_prefetch(rows[i + kAhead].objectPointer(), 1);
            rows[i] = Value();
        }
        delete list;
    }
};

}  // namespace

Value::Value(List l) : v_(std::shared_ptr<const List>(new List(std::move(l)), ReleaseList{})) {}

Value::Value(std::shared_ptr<Object> o) {
    if (o) v_ = std::move(o);
}

void Value::own() noexcept {
    static_assert(std::is_same_v<std::variant_alternative_t<kBorrowed, Variant>, Borrowed>);
    const Borrowed borrowed = std::get<kBorrowed>(v_);
    v_.emplace<std::shared_ptr<Object>>(*borrowed.owner, borrowed.object);
}

namespace {

bool textIsTrue(const std::string &s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string formatReal(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, r.ptr);
}

}  // namespace

bool Value::boolValue() const {
    switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_);
    case Kind::Integer: return std::get<int64_t>(v_) != 0;
    case Kind::Real: return std::get<double>(v_) != 0.0;
    case Kind::Text: return textIsTrue(text());
    case Kind::Object: return true;
    case Kind::List: return !listValue().empty();
    case Kind::Date: return true;
    case Kind::Null: return false;
    }
    return false;
}

int64_t Value::integerValue() const {
    switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Kind::Integer: return std::get<int64_t>(v_);
    case Kind::Real: {
        double d = std::get<double>(v_);
        if (std::isnan(d)) return 0;
        if (d >= 9.2e18) return INT64_MAX;
        if (d <= -9.2e18) return INT64_MIN;
        return static_cast<int64_t>(d);
    }
    case Kind::Text: {
        const std::string &s = text();
        size_t i = 0;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i < s.size() && s[i] == '+') ++i;
        int64_t out = 0;
        std::from_chars(s.data() + i, s.data() + s.size(), out);
        return out;
    }
    case Kind::Date:
        return std::chrono::duration_cast<std::chrono::seconds>(std::get<Date>(v_).time_since_epoch()).count();
    default: return 0;
    }
}

double Value::doubleValue() const {
    switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_) ? 1.0 : 0.0;
    case Kind::Integer: return static_cast<double>(std::get<int64_t>(v_));
    case Kind::Real: return std::get<double>(v_);
    case Kind::Text: return std::strtod(text().c_str(), nullptr);
    case Kind::Date:
        return std::chrono::duration<double>(std::get<Date>(v_).time_since_epoch()).count();
    default: return 0.0;
    }
}

std::string Value::stringValue() const {
    switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_) ? "1" : "0";
    case Kind::Integer: return std::to_string(std::get<int64_t>(v_));
    case Kind::Real: return formatReal(std::get<double>(v_));
    case Kind::Text: return text();
    case Kind::Date: return formatReal(doubleValue());
    default: return "";
    }
}

std::optional<std::string> Value::optionalString() const {
    if (isNull()) return std::nullopt;
    return stringValue();
}

Date Value::dateValue() const {
    if (isDate()) return std::get<Date>(v_);
    return Date{};
}

std::shared_ptr<Object> Value::objectValue() const {
    if (const auto *o = std::get_if<std::shared_ptr<Object>>(&v_)) return *o;
    if (const auto *b = std::get_if<Borrowed>(&v_)) return std::shared_ptr<Object>(*b->owner, b->object);
    return nullptr;
}

const Value::List &Value::listValue() const {
    static const List empty;
    if (isList()) return *std::get<std::shared_ptr<const List>>(v_);
    return empty;
}

bool Value::sharesListWith(const Value &other) const {
    return isList() && other.isList() &&
           std::get<std::shared_ptr<const List>>(v_) == std::get<std::shared_ptr<const List>>(other.v_);
}

// A list that valuesAt made: its rows, and the one reference to the list that holds their
// objects, which the rows borrow. The rows go first; their objects stay until then.
//
// Rows that are all borrowed have nothing to let go of, yet destroying the list would still
// read every row, long after the search that made them has pushed them out of the cache: for
// a long list that read cost about half of what making the list did. Such rows end with
// their memory, which goes back as the list itself would give it back (its allocator, its
// capacity).
class BorrowingList {
public:
    BorrowingList() { new (room_) Value::List(); }
    BorrowingList(const BorrowingList &) = delete;
    BorrowingList &operator=(const BorrowingList &) = delete;
    ~BorrowingList() {
        static_assert(std::is_same_v<Value::List::allocator_type, std::allocator<Value>>);
        Value::List &list = rows();
        if (!onlyBorrowed) {
            list.~vector();
        } else if (list.capacity() > 0) {
            std::allocator<Value>().deallocate(list.data(), list.capacity());
        }
    }
    Value::List &rows() { return *std::launder(reinterpret_cast<Value::List *>(room_)); }

    std::shared_ptr<const Value::List> owner;
    // No row holds anything of its own.
    bool onlyBorrowed = true;

private:
    alignas(Value::List) unsigned char room_[sizeof(Value::List)];
};

// Appends the value of a list that `part` holds its owner of to the rows `part` makes: an
// object borrowed from that owner, or from the owner a borrowed one already has, and any other
// value as a copy.
void Value::appendBorrowed(BorrowingList &part, const Value &value) {
    List &rows = part.rows();
    if (const auto *owning = std::get_if<std::shared_ptr<Object>>(&value.v_)) {
        rows.emplace_back(Borrowing{}, owning->get(), &part.owner);
    } else if (const auto *borrowed = std::get_if<Borrowed>(&value.v_)) {
        // Its owner lives in the list this one holds.
        rows.emplace_back(Borrowing{}, borrowed->object, borrowed->owner);
    } else {
        part.onlyBorrowed = false;
        rows.push_back(value);
    }
}

template <class Fill>
Value Value::borrowing(const std::shared_ptr<const List> &whole, size_t count, const Fill &fill) {
    auto part = std::make_shared<BorrowingList>();
    part->owner = whole;
    // Each made in place, written once: a search's result is tens of thousands of these. Room
    // for positions past the end is left unused rather than the positions read twice.
    part->rows().reserve(count);
    fill(*part);
    Value out;
    out.v_ = std::shared_ptr<const List>(part, &part->rows());
    return out;
}

Value Value::valuesAt(const uint32_t *first, size_t count) const {
    if (!isList()) return Value(List{});
    const std::shared_ptr<const List> &whole = std::get<std::shared_ptr<const List>>(v_);
    return borrowing(whole, count, [&](BorrowingList &part) {
        const Value *values = whole->data();
        const size_t size = whole->size();
        for (const uint32_t *at = first, *end = first + count; at != end; ++at)
            if (*at < size) appendBorrowed(part, values[*at]);
    });
}

ListObjects::ListObjects(const Value &list) : list_(list.isList() ? list : Value(Value::List{})) {
    const Value::List &rows = list_.listValue();
    objects_.reserve(rows.size());
    for (const Value &row : rows) {
        const auto *owning = std::get_if<std::shared_ptr<Object>>(&row.v_);
        objects_.push_back(owning ? owning->get() : nullptr);
    }
}

Value ListObjects::valuesAt(const uint32_t *first, size_t count) const {
    if (!list_.isList()) return Value(Value::List{});  // taken from no list
    const auto &whole = std::get<std::shared_ptr<const Value::List>>(list_.v_);
    return Value::borrowing(whole, count, [&](BorrowingList &part) {
        Value::List &rows = part.rows();
        const Value *values = whole->data();
        Object *const *objects = objects_.data();
        const size_t size = objects_.size();
        const std::shared_ptr<const Value::List> *owner = &part.owner;
        for (const uint32_t *at = first, *end = first + count; at != end; ++at) {
            if (*at >= size) continue;
            if (Object *object = objects[*at]) {
                rows.emplace_back(Value::Borrowing{}, object, owner);
            } else {
                Value::appendBorrowed(part, values[*at]);
            }
        }
    });
}

bool operator==(const Value &a, const Value &b) {
    if (a.isNumber() && b.isNumber()) {
        if ((a.isReal() || b.isReal())) return a.doubleValue() == b.doubleValue();
        return a.integerValue() == b.integerValue();
    }
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Text: return a.text() == b.text();
    case Value::Kind::Date: return std::get<Date>(a.v_) == std::get<Date>(b.v_);
    case Value::Kind::Object: return a.objectPointer() == b.objectPointer();
    case Value::Kind::List: return a.sharesListWith(b) || a.listValue() == b.listValue();
    default: return false;
    }
}

std::string Value::description() const {
    switch (kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return std::get<bool>(v_) ? "true" : "false";
    case Kind::Text: {
        std::string out = "\"";
        for (char c : text()) {
            if (c == '"' || c == '\\') out += '\\';
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        return out + "\"";
    }
    case Kind::Object: return "<" + objectPointer()->className() + ">";
    case Kind::List: {
        std::string out = "[";
        bool first = true;
        for (const auto &e : listValue()) {
            if (!first) out += ", ";
            first = false;
            out += e.description();
        }
        return out + "]";
    }
    default: return stringValue();
    }
}

}  // namespace vdz::ui
