#pragma once
// Text encodings through glibc iconv, and UTF-16 helpers. Text inside the program is UTF-8.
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

bool isValidUTF8(std::string_view bytes);

// UTF-16 in host order; nothing for input that is not valid UTF-8 or not well-formed UTF-16.
std::optional<std::u16string> utf8ToUtf16(std::string_view utf8);
std::optional<std::string> utf16ToUtf8(std::u16string_view utf16);

// Length of the text in UTF-16 code units, as the toolkit and the formatters count it.
// Nothing for invalid UTF-8.
std::optional<size_t> utf16Length(std::string_view utf8);

}  // namespace vdz::text
