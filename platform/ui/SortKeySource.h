#pragma once
// A row that keeps its sort texts ready. A list controller sorts by asking each row once per
// arrangement; a row that made its texts (folded for a case-insensitive key) when it was made
// spares the list reading and folding them through key-value coding on every arrangement.
#include <optional>
#include <string_view>

namespace vdz::ui {

class SortKeySource {
public:
    virtual ~SortKeySource() = default;
    // The text under `key`, folded (vdz::text::foldCase) when `caseInsensitive`; nothing when
    // the row keeps nothing ready for the key, and the list then reads the key itself. The text
    // must stay as long as the row is unchanged.
    virtual std::optional<std::string_view> sortTextForKey(std::string_view key, bool caseInsensitive) const = 0;
};

}  // namespace vdz::ui
