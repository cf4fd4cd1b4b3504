#pragma once
// Text fields of the records: UTF-16LE text ended by a NUL unit inside a fixed number of bytes.
// Text inside the library is UTF-8; these functions hand the change of form to the program's
// one converter (platform/text).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no U+0000 (which a
// field could not carry).
bool isValidUtf8(std::string_view text);

// Length of the text in UTF-16 units; nothing for text that is not valid UTF-8.
std::optional<size_t> utf16Units(std::string_view utf8);

// Whether the text fits a field of `fieldSize` bytes with its NUL unit.
bool fitsField(std::string_view utf8, size_t fieldSize);

// Writes the text into the field and clears the rest of it. PELM_OK, PELM_ERR_TEXT_TOO_LONG or
// PELM_ERR_INVALID_TEXT; on failure the field is all zero.
int32_t putField(uint8_t *field, size_t fieldSize, std::string_view utf8);

// Reads the text of a field. PELM_ERR_TEXT_TOO_LONG when no NUL unit ends it inside the field,
// PELM_ERR_INVALID_TEXT for an unpaired surrogate.
int32_t getField(const uint8_t *field, size_t fieldSize, std::string &utf8);

inline void putU16(uint8_t *at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>(value >> 8);
}
inline uint16_t getU16(const uint8_t *at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
inline void putI64(uint8_t *at, int64_t value) {
    auto v = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline int64_t getI64(const uint8_t *at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(at[i]) << (8 * i);
    return static_cast<int64_t>(v);
}

}  // namespace pelmora
