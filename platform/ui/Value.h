#pragma once
// The value that travels through key-value coding, observation and bindings: nothing, a truth
// value, an integer, a real number, a text, a point in time, an object, or a list of values.
// A value holds an object strongly; texts are UTF-8. A list is never changed once it is in a
// value, so copies of the value share it: handing a long list through observation and
// bindings costs one reference, not one per row. Conversions never fail: a value of another
// kind converts as each reading function says.
//
// Borrowed objects. A list that valuesAt makes holds its objects without a reference of their
// own: each such element knows its object and the owner, a reference that the list itself
// holds, once, to the list the objects were taken from (and so to every object in it). The
// invariant: a borrowed element exists only inside the list that holds its owner. Every way
// out of that list makes an owning value: a copy or a move of the element (so also a copy of
// the whole list, a list returned by value, an assignment) holds its object through a
// reference to the owner, as the element's objectValue() does, so that it stays valid after
// the list, and the list it was taken from, are gone. A borrowed element reads exactly as an
// object value: kind Object, the same object, equality by identity.
#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vdz::ui {

class Object;
class ListObjects;
class BorrowingList;

using Date = std::chrono::system_clock::time_point;

class Value {
public:
    enum class Kind { Null, Bool, Integer, Real, Text, Date, Object, List };
    using List = std::vector<Value>;

    Value() = default;
    // A borrowed element copied or moved becomes an owning value (see above).
    Value(const Value &other) : v_(other.v_) {
        if (v_.index() == kBorrowed) own();
    }
    Value(Value &&other) noexcept : v_(std::move(other.v_)) {
        if (v_.index() == kBorrowed) own();
    }
    // Made whole before this value lets go of what it held: assigning a value a row of its own
    // list leaves the row valid.
    Value &operator=(const Value &other) {
        Value copy(other);
        v_ = std::move(copy.v_);
        return *this;
    }
    Value &operator=(Value &&other) noexcept {
        Value moved(std::move(other));
        v_ = std::move(moved.v_);
        return *this;
    }
    ~Value() = default;
    // Only a value makes a borrowed element, in place in the list that holds its owner.
    class Borrowing {
        friend class Value;
        friend class ListObjects;
        Borrowing() = default;
    };
    Value(Borrowing, Object *object, const std::shared_ptr<const List> *owner)
        : v_(std::in_place_index<kBorrowed>, Borrowed{object, owner}) {}
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    template <std::integral I>
        requires(!std::same_as<std::remove_cv_t<I>, bool>)
    Value(I i) : v_(static_cast<int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(std::string s) : v_(std::make_shared<const std::string>(std::move(s))) {}
    Value(std::string_view s) : v_(std::make_shared<const std::string>(s)) {}
    Value(const char *s) : v_(std::make_shared<const std::string>(s ? s : "")) {}
    // An absent text is null.
    Value(const std::optional<std::string> &s);
    Value(Date d) : v_(d) {}
    Value(std::shared_ptr<Object> o);
    template <class T>
        requires(std::derived_from<T, Object> && !std::same_as<T, Object>)
    Value(std::shared_ptr<T> o) : Value(std::shared_ptr<Object>(std::move(o))) {}
    Value(List l);

    Kind kind() const {
        const size_t index = v_.index();
        return static_cast<Kind>(index == kBorrowed ? static_cast<size_t>(Kind::Object) : index);
    }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isReal() const { return kind() == Kind::Real; }
    bool isNumber() const { return isBool() || isInteger() || isReal(); }
    bool isText() const { return kind() == Kind::Text; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isObject() const { return kind() == Kind::Object; }
    bool isList() const { return kind() == Kind::List; }

    // Conversions as the toolkit reads values: null is false, 0, "" and no object; a text is
    // true when it starts (after spaces and a sign) with Y, y, T, t or a digit 1 to 9.
    bool boolValue() const;
    int64_t integerValue() const;
    double doubleValue() const;
    // The text itself; numbers in decimal; a date as seconds since 1970; "" otherwise.
    std::string stringValue() const;
    // Nothing for null; else stringValue().
    std::optional<std::string> optionalString() const;
    // The time of a date value; the epoch otherwise.
    Date dateValue() const;
    std::shared_ptr<Object> objectValue() const;
    // The object without taking a reference (null for any other kind), for loops over long
    // lists that only look at their objects.
    Object *objectPointer() const {
        if (const auto *o = std::get_if<std::shared_ptr<Object>>(&v_)) return o->get();
        if (const auto *b = std::get_if<Borrowed>(&v_)) return b->object;
        return nullptr;
    }
    template <class T>
    std::shared_ptr<T> objectAs() const {
        return std::dynamic_pointer_cast<T>(objectValue());
    }
    // The list; an empty list for any other kind.
    const List &listValue() const;
    // Whether both values share one list (a copy of the same value): equal without looking at
    // the rows.
    bool sharesListWith(const Value &other) const;
    // The values at `positions` of the list, in that order (positions past its end are left
    // out), as a new list; an empty list for any other kind. The new list's objects are the
    // same objects, borrowed (see above): the new list holds one reference to this list, which
    // holds them, and its elements none, so that making and dropping a search's tens of
    // thousands of rows writes no count at all. A list made from such a list borrows from the
    // same owner.
    // The positions are the `count` ones from `first` on, or those of the vector.
    Value valuesAt(const uint32_t *first, size_t count) const;
    Value valuesAt(const std::vector<uint32_t> &positions) const { return valuesAt(positions.data(), positions.size()); }

    // Numbers compare by value whatever their kind; objects by identity; lists element-wise.
    friend bool operator==(const Value &a, const Value &b);
    friend class ListObjects;

    // A short readable form for logs and the text renderer (texts quoted).
    std::string description() const;

private:
    // The text of a text value.
    const std::string &text() const { return *std::get<std::shared_ptr<const std::string>>(v_); }
    // An object of a list that valuesAt made, and the reference that list holds to the list
    // the object lies in.
    struct Borrowed {
        Object *object;
        const std::shared_ptr<const List> *owner;
    };
    // Turns a borrowed element into an owning value of the same object.
    void own() noexcept;
    static void appendBorrowed(BorrowingList &part, const Value &value);
    // A list that borrows from `whole`, with room for `count` rows, which fill(part) appends.
    template <class Fill>
    static Value borrowing(const std::shared_ptr<const List> &whole, size_t count, const Fill &fill);
    // A text is held, like a list, by a shared pointer to it, never changed: a value is then
    // the size of its largest inline kind, and the lists of many objects that a long table
    // shows take less than two thirds of the memory that an inline text would make them take.
    using Variant = std::variant<std::monostate, bool, int64_t, double, std::shared_ptr<const std::string>, Date,
                                 std::shared_ptr<Object>, std::shared_ptr<const List>, Borrowed>;
    static constexpr size_t kBorrowed = 8;
    Variant v_;
};

static_assert(sizeof(Value) == 3 * sizeof(void *), "a long list's rows stay three words each");

// The objects of one list, a pointer each, taken once for making many lists of positions of
// it, as a search does at every keystroke: making one then reads a pointer for each position
// where valuesAt reads a value, a third of the memory.
class ListObjects {
public:
    ListObjects() = default;
    // Holds the list: the pointers stay valid as long as this does.
    explicit ListObjects(const Value &list);
    size_t size() const { return objects_.size(); }
    // What list.valuesAt(first, count) gives for the list this was taken from.
    Value valuesAt(const uint32_t *first, size_t count) const;

private:
    Value list_;
    std::vector<Object *> objects_;  // null where the row owns no object of its own
};

}  // namespace vdz::ui
