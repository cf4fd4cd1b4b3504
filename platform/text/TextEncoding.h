#pragma once
// Text encodings through glibc iconv, and the program's one UTF-8/UTF-16 converter (on ICU's
// code point macros). Text inside the program is UTF-8; every place that meets UTF-16 (record
// fields, strings tables, formatters) or walks code points converts here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vdz::text {

enum class Charset {
    UTF8,
    ShiftJIS_X0213,  // Shift_JIS with the JIS X 0213 repertoire
    Latin1,          // ISO 8859-1
    Windows1252,     // Windows Latin 1
    ASCII,
    UTF16LE,
};

// The iconv name of the character set.
const char *iconvName(Charset charset);

// Converts the characters of `utf8` in order into `out`, stopping before the first character
// that the target cannot represent, whose bytes would not fit into `capacity`, or that is not
// valid UTF-8. No substitute bytes, no terminator. Answers the number of bytes written.
size_t encodePrefix(std::string_view utf8, Charset charset, uint8_t *out, size_t capacity);

// The whole text in the target's bytes, or nothing when any character cannot be represented
// or the text is not valid UTF-8.
std::optional<std::string> encodeStrict(std::string_view utf8, Charset charset);

// Text made from bytes of the character set; nothing when the bytes are not valid in it.
std::optional<std::string> decode(std::string_view bytes, Charset charset);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view bytes);
// Length in bytes of the valid UTF-8 sequence that starts at `at`; 0 when none does.
size_t utf8SequenceLength(std::string_view utf8, size_t at);
// Appends the code point in UTF-8; a surrogate or a value above U+10FFFF appends U+FFFD.
void appendUTF8(std::string &out, char32_t codePoint);

// The text with every byte that starts no valid UTF-8 sequence replaced by U+FFFD, as a
// decoder shows bytes that are not valid in the encoding a text declares.
std::string withReplacementCharacters(std::string_view bytes);

// UTF-16 in host order; nothing for input that is not valid UTF-8 or not well-formed UTF-16.
std::optional<std::u16string> utf8ToUtf16(std::string_view utf8);
std::optional<std::string> utf16ToUtf8(std::u16string_view utf16);

// Length of the text in UTF-16 code units, as the toolkit and the formatters count it.
// Nothing for invalid UTF-8.
std::optional<size_t> utf16Length(std::string_view utf8);

// Fixed-size UTF-16LE text fields, ended by a NUL unit inside the field.
enum class FieldStatus {
    Ok,
    TooLong,  // no NUL unit inside the field, or the text needs more than size/2 - 1 units
    Invalid,  // an unpaired surrogate; text that is not valid UTF-8 or holds U+0000
};
// The text before the first NUL unit of a field of `size` bytes; `utf8` is empty on failure.
FieldStatus readUTF16LEField(const uint8_t *field, size_t size, std::string &utf8);
// Writes the text, its NUL unit and zero bytes to the end of the field; on failure the
// field is all zero.
FieldStatus writeUTF16LEField(std::string_view utf8, uint8_t *field, size_t size);

}  // namespace vdz::text
