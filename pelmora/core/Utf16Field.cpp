#include "pelmora/core/Utf16Field.h"

#include <cstdint>
#include <cstring>

#include "pelmora/Pelmora.h"
#include "platform/text/TextEncoding.h"

namespace pelmora {
namespace {

int32_t codeOf(vdz::text::FieldStatus status) {
    switch (status) {
    case vdz::text::FieldStatus::Ok: return PELM_OK;
    case vdz::text::FieldStatus::TooLong: return PELM_ERR_TEXT_TOO_LONG;
    case vdz::text::FieldStatus::Invalid: return PELM_ERR_INVALID_TEXT;
    }
    return PELM_ERR_INVALID_TEXT;
}

// Whether eight bytes are all U+0001 .. U+007F.
bool asciiWord(const uint8_t *at) {
    uint64_t w;
    std::memcpy(&w, at, 8);
    return !(w & 0x8080808080808080ULL) && !((w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL);
}

// Inline, with the ASCII of a text checked in place: a read checks four short texts of every
// person, most of them all ASCII, where a call out per text cost more than the check itself.
[[gnu::always_inline]] inline std::optional<size_t> unitsOf(std::string_view utf8) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(utf8.data());
    const size_t n = utf8.size();
    // The ASCII start of the text, which is all of most numbers, companies and notes, eight
    // bytes at a time, the last eight read again where they overlap: a unit each, and none may
    // be U+0000, which would end the field there.
    size_t ascii = 0;
    while (ascii + 8 <= n && asciiWord(bytes + ascii)) ascii += 8;
    if (n >= 8) {
        if (ascii + 8 > n && asciiWord(bytes + n - 8)) return n;
    } else {
        while (ascii < n && static_cast<uint8_t>(bytes[ascii] - 1) < 0x7F) ++ascii;
        if (ascii == n) return n;
    }
    // The rest starts on a character; the converter checks and counts it.
    const std::string_view rest = utf8.substr(ascii);
    if (std::memchr(rest.data(), 0, rest.size())) return std::nullopt;
    auto units = vdz::text::utf16Length(rest);
    if (!units) return std::nullopt;
    return ascii + *units;
}

}  // namespace

bool isValidUtf8(std::string_view text) { return unitsOf(text).has_value(); }

std::optional<size_t> utf16Units(std::string_view utf8) { return unitsOf(utf8); }

bool fitsField(std::string_view utf8, size_t fieldSize) {
    auto units = unitsOf(utf8);
    return units && *units + 1 <= fieldSize / 2;
}

int32_t putField(uint8_t *field, size_t fieldSize, std::string_view utf8) {
    return codeOf(vdz::text::writeUTF16LEField(utf8, field, fieldSize));
}

int32_t getField(const uint8_t *field, size_t fieldSize, std::string &utf8) {
    return codeOf(vdz::text::readUTF16LEField(field, fieldSize, utf8));
}

}  // namespace pelmora
