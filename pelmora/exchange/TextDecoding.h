#pragma once
// The bytes of an imported file as text. Phones, spreadsheets and mail programs write UTF-8
// (with or without a byte order mark), UTF-16 with a byte order mark, or the Windows code page
// of Western Europe; the user can say which when the guess is wrong.
#include <optional>
#include <string>
#include <string_view>

#include "pelmora/core/Status.h"

namespace pelmora::exchange {

enum class Encoding { Detect, Utf8, Utf16, Windows1252, Latin1 };

// "utf-8", "utf-16", "windows-1252" (also "cp1252"), "latin-1" (also "iso-8859-1"), any case.
std::optional<Encoding> parseEncoding(std::string_view name);
const char *encodingName(Encoding encoding);

struct DecodedText {
    std::string text;                     // UTF-8, without a byte order mark
    Encoding found = Encoding::Utf8;      // what the bytes were taken as
};

// With Detect: a UTF-8 or UTF-16 byte order mark decides, else valid UTF-8 is UTF-8 and
// anything else Windows-1252. A forced encoding that the bytes do not fit fails and says
// where.
Status decodeText(std::string_view bytes, Encoding encoding, DecodedText &out);
// The same without a copy of text that is UTF-8 already: `utf8` is the text, a view of `bytes`
// (after its byte order mark) when they needed no change, else of `out.text`.
Status decodeText(std::string_view bytes, Encoding encoding, DecodedText &out, std::string_view &utf8);

// The bytes in a character set named by the file itself (a vCard's CHARSET=) as UTF-8;
// nothing when the set is unknown or the bytes are not valid in it.
std::optional<std::string> decodeCharset(std::string_view bytes, const std::string &charset);

// Whether the bytes start with a UTF-16 byte order mark.
bool hasUtf16Mark(std::string_view bytes);

}  // namespace pelmora::exchange
