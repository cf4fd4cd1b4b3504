#pragma once
// The value that travels through key-value coding, observation and bindings: nothing, a truth
// value, an integer, a real number, a text, a point in time, an object, or a list of values.
// A value holds an object strongly; texts are UTF-8. A list is never changed once it is in a
// value, so copies of the value share it: handing a long list through observation and
// bindings costs one reference, not one per row. Conversions never fail: a value of another
// kind converts as each reading function says.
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

using Date = std::chrono::system_clock::time_point;

class Value {
public:
    enum class Kind { Null, Bool, Integer, Real, Text, Date, Object, List };
    using List = std::vector<Value>;

    Value() = default;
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

    Kind kind() const { return static_cast<Kind>(v_.index()); }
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
        const auto *o = std::get_if<std::shared_ptr<Object>>(&v_);
        return o ? o->get() : nullptr;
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
    // same objects, held through this list, which holds them: keeping most rows of a long
    // list (a search's) then counts its references in one place, instead of once beside each
    // object, wherever in memory the objects lie.
    Value valuesAt(const std::vector<uint32_t> &positions) const;

    // Numbers compare by value whatever their kind; objects by identity; lists element-wise.
    friend bool operator==(const Value &a, const Value &b);

    // A short readable form for logs and the text renderer (texts quoted).
    std::string description() const;

private:
    // The text of a text value.
    const std::string &text() const { return *std::get<std::shared_ptr<const std::string>>(v_); }
    // A text is held, like a list, by a shared pointer to it, never changed: a value is then
    // the size of its largest inline kind, and the lists of many objects that a long table
    // shows take less than two thirds of the memory that an inline text would make them take.
    std::variant<std::monostate, bool, int64_t, double, std::shared_ptr<const std::string>, Date, std::shared_ptr<Object>,
                 std::shared_ptr<const List>>
        v_;
};

}  // namespace vdz::ui
