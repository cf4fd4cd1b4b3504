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

}  // namespace

bool isValidUtf8(std::string_view text) { return utf16Units(text).has_value(); }

std::optional<size_t> utf16Units(std::string_view utf8) {
    // The ASCII start of the text, which is all of most numbers, companies and notes, eight
    // bytes at a time: a unit each, and none may be U+0000, which would end the field there.
    const size_t n = utf8.size();
    size_t ascii = 0;
    for (uint64_t w; ascii + 8 <= n; ascii += 8) {
        std::memcpy(&w, utf8.data() + ascii, 8);
        if ((w & 0x8080808080808080ULL) || ((w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL)) break;
    }
    while (ascii < n && utf8[ascii] != '\0' && static_cast<unsigned char>(utf8[ascii]) < 0x80) ++ascii;
    if (ascii == n) return n;
    const std::string_view rest = utf8.substr(ascii);  // starts on a character
    if (rest.find('\0') != std::string_view::npos) return std::nullopt;
    auto units = vdz::text::utf16Length(rest);
    if (!units) return std::nullopt;
    return ascii + *units;
}

bool fitsField(std::string_view utf8, size_t fieldSize) {
    auto units = utf16Units(utf8);
    return units && *units + 1 <= fieldSize / 2;
}

int32_t putField(uint8_t *field, size_t fieldSize, std::string_view utf8) {
    return codeOf(vdz::text::writeUTF16LEField(utf8, field, fieldSize));
}

int32_t getField(const uint8_t *field, size_t fieldSize, std::string &utf8) {
    return codeOf(vdz::text::readUTF16LEField(field, fieldSize, utf8));
}

}  // namespace pelmora
