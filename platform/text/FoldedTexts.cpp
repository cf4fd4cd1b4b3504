#include "platform/text/FoldedTexts.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vdz::text {

namespace {

// Marks are made from at most this many bytes of the part; a longer part is then checked in
// full only in the texts that a mark leaves in question, which are few.
constexpr size_t kMarked = 8;
// Marks are made for 64 bytes at once from reads that begin up to kMarked - 1 bytes further
// on, so the block reaches that far past its last text.
constexpr size_t kSlack = 64 + kMarked;
// Texts searched at once by find: the marks of a thousand names fit the nearest cache.
constexpr size_t kTextsAtOnce = 1024;
// One read of marks gives at least this many of them for a text; longer texts are walked.
constexpr size_t kMarksInOneRead = 64 - 7;

uint64_t marksFrom(const unsigned char *at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The marks of the 64 bytes from `p` on, lowest bit first, as the word of marks of p / 64.
void storeMarks(unsigned char *marks, size_t p, uint64_t bits) {
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
    std::memcpy(marks + p / 8, &bits, sizeof bits);
}

template <size_t K>
void markWith(const char *block, size_t length, std::string_view part, unsigned char *marks) {
#if defined(__SSE2__)
    __m128i want[K];
    for (size_t j = 0; j < K; ++j) want[j] = _mm_set1_epi8(part[j]);
    auto sixteen = [&](const char *at) {
        __m128i hit = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), want[0]);
        for (size_t j = 1; j < K; ++j)
            hit = _mm_and_si128(hit, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at + j)), want[j]));
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit)));
    };
    for (size_t p = 0; p < length; p += 64) {
        const char *at = block + p;
        storeMarks(marks, p, sixteen(at) | sixteen(at + 16) << 16 | sixteen(at + 32) << 32 | sixteen(at + 48) << 48);
    }
#else
    for (size_t p = 0; p < length; p += 64) {
        uint64_t bits = 0;
        for (size_t b = 0; b < 64; ++b) {
            bool hit = true;
            for (size_t j = 0; j < K; ++j) hit &= block[p + b + j] == part[j];
            bits |= static_cast<uint64_t>(hit) << b;
        }
        storeMarks(marks, p, bits);
    }
#endif
}

// Whether a mark lies in [first, first + count): a text of many bytes, rare in a name list.
bool anyMarkIn(const unsigned char *marks, size_t first, size_t count) {
    for (size_t at = first, end = first + count; at < end;) {
        size_t take = std::min(end - at, kMarksInOneRead);
        if ((marksFrom(marks + at / 8) >> (at % 8)) & ((uint64_t{1} << take) - 1)) return true;
        at += take;
    }
    return false;
}

// Writes the places of the `count` texts ending at `ends` in which a mark lies where a part
// of `size` bytes still fits, as find does; `check`, unless null, then decides each of them.
// The marks and texts are counted from `base`, the first text from `begin` on; places from
// `firstPlace`.
template <class Check>
size_t placesMarked(const uint32_t *ends, size_t count, size_t base, size_t begin, const unsigned char *marks,
                    size_t size, uint32_t *places, size_t firstPlace, const Check &check) {
    size_t found = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t end = ends[i] - base;
        // Where the part may begin and still end inside this text.
        const size_t starts = end - begin >= size ? end - begin - size + 1 : 0;
        bool hit;
        if (starts <= kMarksInOneRead) [[likely]] {
            hit = (marksFrom(marks + begin / 8) >> (begin % 8)) & ((uint64_t{1} << starts) - 1);
        } else {
            hit = anyMarkIn(marks, begin, starts);
        }
        if constexpr (!std::is_same_v<Check, std::nullptr_t>) {
            if (hit) hit = check(firstPlace + i);
        }
        // Each place is written and kept only if its text holds the part: no branch to guess.
        places[found] = static_cast<uint32_t>(firstPlace + i);
        found += hit;
        begin = end;
    }
    return found;
}

}  // namespace

void FoldedTexts::add(std::string_view folded) {
    if (folded.size() > std::numeric_limits<uint32_t>::max() - kSlack - length_)
        throw std::length_error("folded texts: more than 4 GB of text");
    block_.resize(length_);
    block_.append(folded);
    length_ = block_.size();
    block_.append(kSlack, '\0');
    ends_.push_back(static_cast<uint32_t>(length_));
}

void FoldedTexts::clear() {
    block_.clear();
    ends_.clear();
    length_ = 0;
    marks_.clear();
}

std::string_view FoldedTexts::at(size_t i) const {
    size_t begin = i ? ends_[i - 1] : 0;
    return std::string_view(block_).substr(begin, ends_[i] - begin);
}

size_t FoldedTexts::find(std::string_view part, uint32_t *places) const {
    return find(part, 0, ends_.size(), places, marks_);
}

size_t FoldedTexts::find(std::string_view part, size_t first, size_t last, uint32_t *places,
                         std::vector<uint64_t> &room) const {
    last = std::min(last, ends_.size());
    if (part.empty()) {
        for (size_t i = first; i < last; ++i) places[i - first] = static_cast<uint32_t>(i);
        return first < last ? last - first : 0;
    }
    // A thousand texts at a time: their marks are read back while they are still in the
    // nearest cache. Each writes its places after those found before it.
    size_t found = 0;
    for (size_t from = first; from < last; from += kTextsAtOnce)
        found += findAtOnce(part, from, std::min(last, from + kTextsAtOnce), places + found, room);
    return found;
}

size_t FoldedTexts::findAtOnce(std::string_view part, size_t first, size_t last, uint32_t *places,
                               std::vector<uint64_t> &room) const {
    // Marks are kept from a whole word of bytes at or before the first text, so that a text's
    // marks lie at the same bits of a word as its bytes in the block.
    const size_t textsBegin = first ? ends_[first - 1] : 0, textsEnd = ends_[last - 1];
    const size_t base = textsBegin / 64 * 64, length = textsEnd - base;
    // Room for every byte's mark and for a full eight-byte read of marks from any of them.
    room.resize(length / 64 + 2);
    auto *marks = reinterpret_cast<unsigned char *>(room.data());
    const char *block = block_.data() + base;
    switch (std::min(part.size(), kMarked)) {
    case 1: markWith<1>(block, length, part, marks); break;
    case 2: markWith<2>(block, length, part, marks); break;
    case 3: markWith<3>(block, length, part, marks); break;
    case 4: markWith<4>(block, length, part, marks); break;
    case 5: markWith<5>(block, length, part, marks); break;
    case 6: markWith<6>(block, length, part, marks); break;
    case 7: markWith<7>(block, length, part, marks); break;
    default: markWith<kMarked>(block, length, part, marks); break;
    }
    const uint32_t *ends = ends_.data();
    if (part.size() > kMarked) {
        // A mark tells only that the part's first bytes begin there.
        return placesMarked(ends + first, last - first, base, textsBegin - base, marks, part.size(), places, first,
                            [&](size_t i) { return at(i).find(part) != std::string_view::npos; });
    }
    return placesMarked(ends + first, last - first, base, textsBegin - base, marks, part.size(), places, first,
                        nullptr);
}

}  // namespace vdz::text
