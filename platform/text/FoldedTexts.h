#pragma once
// Many folded texts searched at once, as a list's search field does at every keystroke.
//
// The texts lie one after another in one block. A search first marks, for the whole block,
// each byte where the part begins, 64 bytes at a time, and then takes one word of marks
// per text: a text holds the part if a mark falls where the part still fits inside the text.
// That reads the block once, without a branch per byte or per text to guess, which is what a
// search of tens of thousands of names costs otherwise.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vdz::text {

class FoldedTexts {
public:
    // Texts are kept as given: callers fold them first (see foldCase).
    void add(std::string_view folded);
    void clear();
    size_t size() const { return ends_.size(); }
    std::string_view at(size_t i) const;

    // Writes, in order, the place of every text that holds `part` byte for byte (as
    // std::string_view::find tells) to `places`, which has room for size() of them, and gives
    // how many it wrote. An empty part is held by every text.
    size_t find(std::string_view part, uint32_t *places) const;
    // The same for the texts first .. last - 1 alone, their places still counted from 0,
    // with room for the marks in `marks`: calls with their own room may run at once.
    size_t find(std::string_view part, size_t first, size_t last, uint32_t *places, std::vector<uint64_t> &marks) const;

private:
    size_t findAtOnce(std::string_view part, size_t first, size_t last, uint32_t *places,
                      std::vector<uint64_t> &room) const;


    std::string block_;          // the texts, then room that a sixteen-byte read may reach
    std::vector<uint32_t> ends_;  // where each text ends in block_
    size_t length_ = 0;           // how much of block_ the texts fill
    mutable std::vector<uint64_t> marks_;  // one bit per byte of the texts
};

}  // namespace vdz::text
