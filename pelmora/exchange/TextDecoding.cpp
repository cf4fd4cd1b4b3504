#include "pelmora/exchange/TextDecoding.h"

#include <iconv.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <memory>

#include "pelmora/core/Utf16Field.h"

namespace pelmora::exchange {
namespace {

struct IconvCloser {
    void operator()(void *cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// iconv refuses invalid input instead of replacing it (no //TRANSLIT, no //IGNORE), so a
// wrong guess shows as a failure and never as changed names.
std::optional<std::string> convert(std::string_view bytes, const char *from, size_t *failedAt = nullptr) {
    iconv_t raw = iconv_open("UTF-8", from);
    if (raw == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::unique_ptr<void, IconvCloser> cd(raw);
    std::string out(bytes.size() * 3 + 16, '\0');
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = bytes.size(), outLeft = out.size();
    char *to = out.data();
    while (inLeft > 0) {
        if (iconv(raw, &in, &inLeft, &to, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                size_t used = static_cast<size_t>(to - out.data());
                out.resize(out.size() * 2);
                to = out.data() + used;
                outLeft = out.size() - used;
                continue;
            }
            if (failedAt) *failedAt = bytes.size() - inLeft;
            return std::nullopt;
        }
    }
    out.resize(static_cast<size_t>(to - out.data()));
    return out;
}

std::string lineOf(std::string_view bytes, size_t at) {
    size_t line = 1;
    for (size_t i = 0; i < at && i < bytes.size(); ++i) line += bytes[i] == '\n';
    return "line " + std::to_string(line);
}

}  // namespace

std::optional<Encoding> parseEncoding(std::string_view name) {
    std::string n;
    for (char c : name)
        if (c != '-' && c != '_') n.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    if (n == "utf8") return Encoding::Utf8;
    if (n == "utf16") return Encoding::Utf16;
    if (n == "windows1252" || n == "cp1252") return Encoding::Windows1252;
    if (n == "latin1" || n == "iso88591") return Encoding::Latin1;
    return std::nullopt;
}

const char *encodingName(Encoding encoding) {
    switch (encoding) {
    case Encoding::Detect: return "detected";
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Utf16: return "UTF-16";
    case Encoding::Windows1252: return "Windows-1252";
    case Encoding::Latin1: return "Latin-1";
    }
    return "?";
}

bool hasUtf16Mark(std::string_view bytes) {
    return bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF";
}

Status decodeText(std::string_view bytes, Encoding encoding, DecodedText &out) {
    std::string_view text;
    Status s = decodeText(bytes, encoding, out, text);
    if (s.ok() && out.text.empty()) out.text = std::string(text);
    return s;
}

Status decodeText(std::string_view bytes, Encoding encoding, DecodedText &out, std::string_view &utf8) {
    out = DecodedText{};
    utf8 = {};
    const bool utf8Mark = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    bool validUtf8 = false;  // the bytes were found to be UTF-8 already (a large file is looked at once)
    if (encoding == Encoding::Detect) {
        if (utf8Mark) encoding = Encoding::Utf8;
        else if (hasUtf16Mark(bytes)) encoding = Encoding::Utf16;
        else encoding = (validUtf8 = isValidUtf8(bytes)) ? Encoding::Utf8 : Encoding::Windows1252;
    }
    out.found = encoding;
    size_t failedAt = 0;
    std::optional<std::string> text;
    switch (encoding) {
    case Encoding::Utf8:
        if (utf8Mark) bytes.remove_prefix(3);
        if (!validUtf8 && !(validUtf8 = isValidUtf8(bytes))) {
            // Characters never span lines, so the first line that is not UTF-8 is the place.
            size_t line = 1, at = 0;
            while (at < bytes.size()) {
                size_t end = bytes.find('\n', at);
                if (end == std::string_view::npos) end = bytes.size();
                if (!isValidUtf8(bytes.substr(at, end - at))) break;
                at = end + 1;
                ++line;
            }
            return Status::failure(PELM_ERR_INVALID_TEXT, "line " + std::to_string(line) +
                                                              ": the file is not UTF-8 text (try --encoding windows-1252)");
        }
        utf8 = bytes;  // nothing to convert: no copy
        return Status::success();
    case Encoding::Utf16: {
        // Without a mark, little-endian, as Windows programs write it.
        const char *from = bytes.substr(0, 2) == "\xFE\xFF" ? "UTF-16BE" : "UTF-16LE";
        if (hasUtf16Mark(bytes)) bytes.remove_prefix(2);
        text = convert(bytes, from, &failedAt);
        if (!text) return Status::failure(PELM_ERR_INVALID_TEXT, "the file is not UTF-16 text");
        break;
    }
    case Encoding::Windows1252:
        text = convert(bytes, "WINDOWS-1252", &failedAt);
        // Five bytes have no character in the code page; programs that write them mean Latin-1.
        if (!text) text = convert(bytes, "ISO-8859-1", &failedAt);
        break;
    case Encoding::Latin1:
        text = convert(bytes, "ISO-8859-1", &failedAt);
        break;
    case Encoding::Detect:
        break;
    }
    if (!text) return Status::failure(PELM_ERR_INVALID_TEXT, lineOf(bytes, failedAt) + ": the file is not " +
                                                                 encodingName(encoding) + " text");
    if (!validUtf8 && !isValidUtf8(*text))  // U+0000, which no field can hold
        return Status::failure(PELM_ERR_INVALID_TEXT, "the file holds a NUL character; it is no address list");
    out.text = std::move(*text);
    utf8 = out.text;
    return Status::success();
}

std::optional<std::string> decodeCharset(std::string_view bytes, const std::string &charset) {
    // The name reaches iconv only when it is a plain character set name; iconv's own
    // suffixes such as //IGNORE would change how invalid bytes are treated.
    if (charset.empty() || charset.size() > 40) return std::nullopt;
    for (char c : charset)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':'))
            return std::nullopt;
    auto text = convert(bytes, charset.c_str());
    if (!text || !isValidUtf8(*text)) return std::nullopt;
    return text;
}

}  // namespace pelmora::exchange
