#pragma once
// One sort criterion of a list controller: a key path, the direction, and whether texts are
// compared without regard to case.
#include <string>

#include "platform/ui/Value.h"

namespace vdz::ui {

struct SortDescriptor {
    std::string key;
    bool ascending = true;
    bool caseInsensitive = false;

    static SortDescriptor sortDescriptorWithKey_ascending(const std::string &key, bool ascending) {
        return {key, ascending, false};
    }
    // The platform's caseInsensitiveCompare: selector.
    static SortDescriptor sortDescriptorWithKey_ascending_caseInsensitive(const std::string &key, bool ascending) {
        return {key, ascending, true};
    }
    // Negative, zero or positive, in ascending sense: null first, then numbers, texts, dates,
    // objects (by description), lists.
    // Texts compared without regard to case are compared folded (vdz::text::foldCase).
    static int compareValues(const Value &a, const Value &b, bool caseInsensitive);
    // The rank of a value's kind in that order: 0 null, 1 number, 2 text, 3 date, 4 object,
    // 5 list.
    static int rankOfValue(const Value &v);
    friend bool operator==(const SortDescriptor &, const SortDescriptor &) = default;
};

}  // namespace vdz::ui
