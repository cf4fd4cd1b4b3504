#include "platform/ui/Value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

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
    if (isObject()) return std::get<std::shared_ptr<Object>>(v_);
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

Value Value::valuesAt(const std::vector<uint32_t> &positions) const {
    if (!isList()) return Value(List{});
    const std::shared_ptr<const List> &whole = std::get<std::shared_ptr<const List>>(v_);
    size_t kept = 0;
    for (uint32_t at : positions) kept += at < whole->size();
    // Made in place: a search's result is tens of thousands of these.
    auto part = std::make_unique<List>(kept);
    auto into = part->begin();
    for (uint32_t at : positions) {
        if (at >= whole->size()) continue;
        const Value &value = (*whole)[at];
        if (Object *object = value.objectPointer()) into->v_.emplace<std::shared_ptr<Object>>(whole, object);
        else *into = value;
        ++into;
    }
    // Its objects' counts are the whole list's, so reading ahead at the objects would not help
    // dropping it.
    Value out;
    out.v_ = std::shared_ptr<const List>(std::move(part));
    return out;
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
    case Value::Kind::Object: return std::get<std::shared_ptr<Object>>(a.v_) == std::get<std::shared_ptr<Object>>(b.v_);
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
    case Kind::Object: {
        auto o = std::get<std::shared_ptr<Object>>(v_);
        return "<" + o->className() + ">";
    }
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
