#pragma once
// Comparing and searching text without regard to case, with Unicode's full case folding
// (ICU): "Straße" folds to "strasse", so "STRASSE" finds it, and "ZOË" to "zoë".
//
// A folded text is UTF-8 again; folded texts compare byte by byte in code point order, so a
// list can fold each of its texts once and then sort or search with plain comparisons.
#include <string>
#include <string_view>

namespace vdz::text {

// Bytes that are not valid UTF-8 are kept as they are; the valid parts around them fold.
std::string foldCase(std::string_view utf8);
// The same text appended to `out`, for a caller that keeps several texts in one block.
void appendFoldedCase(std::string &out, std::string_view utf8);

// Negative, zero or positive: the folded texts in code point order.
int compareCaseInsensitive(std::string_view a, std::string_view b);

// Whether `part` occurs anywhere in `text` once both are folded. An empty part occurs in
// every text.
bool containsCaseInsensitive(std::string_view text, std::string_view part);

}  // namespace vdz::text
