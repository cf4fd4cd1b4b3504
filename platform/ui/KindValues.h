#pragma once
// Conversions the toolkit's kinds share when they describe their properties (internal to the
// toolkit library).
#include <memory>
#include <vector>

#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Value.h"

namespace vdz::ui::kinds {

// The toolkit's own setters announce their changes themselves, also for direct calls.
constexpr Notification kSelf = Notification::BySetter;

inline Value frameValue(const Rect &r) { return Value(Value::List{Value(r.x), Value(r.y), Value(r.width), Value(r.height)}); }

inline Rect rectOf(const Value &v) {
    const auto &l = v.listValue();
    Rect r;
    if (l.size() == 4) r = Rect{l[0].doubleValue(), l[1].doubleValue(), l[2].doubleValue(), l[3].doubleValue()};
    return r;
}

inline Value indexes(const std::vector<size_t> &rows) {
    Value::List out;
    for (size_t r : rows) out.emplace_back(static_cast<int64_t>(r));
    return Value(std::move(out));
}

inline std::vector<size_t> indexesOf(const Value &v) {
    std::vector<size_t> out;
    for (const auto &e : v.listValue())
        if (e.integerValue() >= 0) out.push_back(static_cast<size_t>(e.integerValue()));
    return out;
}

template <class T>
Value objects(const std::vector<std::shared_ptr<T>> &list) {
    Value::List out;
    for (const auto &o : list) out.emplace_back(std::shared_ptr<Object>(o));
    return Value(std::move(out));
}

}  // namespace vdz::ui::kinds
