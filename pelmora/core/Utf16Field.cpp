#include "pelmora/core/Utf16Field.h"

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
    // A field cannot carry U+0000: it would end the text there.
    if (utf8.find('\0') != std::string_view::npos) return std::nullopt;
    return vdz::text::utf16Length(utf8);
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
