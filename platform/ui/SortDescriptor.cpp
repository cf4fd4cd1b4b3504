/*
 * Orders two values for sorting a list. Kinds are ranked first, and values of different rank are
 * ordered by rank alone; within one rank the contents decide, with lists compared recursively. The
 * result is in ascending sense, so applying the direction is left to the caller.
 */
#include "platform/ui/SortDescriptor.h"

#include <string_view>

#include "platform/text/CaseFolding.h"
#include "platform/ui/Object.h"

namespace vdz::ui {

int SortDescriptor::rankOfValue(const Value &v) {
    switch (v.kind()) {
    case Value::Kind::Null: return 0;
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Real: return 1;
    case Value::Kind::Text: return 2;
    case Value::Kind::Date: return 3;
    case Value::Kind::Object: return 4;
    case Value::Kind::List: return 5;
    }
    return 6;
}

namespace {

int compareTexts(const std::string &a, const std::string &b, bool caseInsensitive) {
    if (caseInsensitive) return vdz::text::compareCaseInsensitive(a, b);
    return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

int SortDescriptor::compareValues(const Value &a, const Value &b, bool caseInsensitive) {
    int ra = rankOfValue(a), rb = rankOfValue(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
    case 1: {
        // One real operand makes the comparison real, so 2 and 2.5 compare as doubles. Without a
        // real both sides stay int64_t, which keeps large neighbouring integers apart that a
        // double would merge.
        if (a.isReal() || b.isReal()) {
            double x = a.doubleValue(), y = b.doubleValue();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        int64_t x = a.integerValue(), y = b.integerValue();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case 2: return compareTexts(a.stringValue(), b.stringValue(), caseInsensitive);
    case 3: return a.dateValue() < b.dateValue() ? -1 : a.dateValue() > b.dateValue() ? 1 : 0;
    case 4: return compareTexts(a.description(), b.description(), caseInsensitive);
    case 5: {
        const auto &x = a.listValue(), &y = b.listValue();
        // The first unequal pair decides; when the common part is equal the shorter list comes
        // first, so [1, 2] sorts before [1, 2, 3].
        size_t n = std::min(x.size(), y.size());
        for (size_t i = 0; i < n; ++i)
            if (int c = compareValues(x[i], y[i], caseInsensitive)) return c;
        return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
    }
    default: return 0;
    }
}

}  // namespace vdz::ui
