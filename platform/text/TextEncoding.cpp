#include "platform/text/TextEncoding.h"

#include <cerrno>
#include <iconv.h>

namespace vdz::text {

namespace {

// Length of the UTF-8 sequence at s[i], or 0 when it is not a valid one.
size_t sequenceLength(std::string_view s, size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

class Converter {
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    size_t convert(char **src, size_t *left, char **dst, size_t *room) { return iconv(cd_, src, left, dst, room); }

    // Converts the whole input; nothing when any of it cannot be converted.
    std::optional<std::string> all(std::string_view in) {
        std::string out;
        char buffer[1024];
        char *src = const_cast<char *>(in.data());
        size_t left = in.size();
        while (left > 0) {
            char *dst = buffer;
            size_t room = sizeof buffer;
            size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buffer, static_cast<size_t>(dst - buffer));
            if (r == static_cast<size_t>(-1)) {
                if (errno == E2BIG) continue;
                return std::nullopt;
            }
            if (r > 0) return std::nullopt;  // irreversible conversions substitute characters
        }
        char *dst = buffer;
        size_t room = sizeof buffer;
        if (iconv(cd_, nullptr, nullptr, &dst, &room) == static_cast<size_t>(-1)) return std::nullopt;
        out.append(buffer, static_cast<size_t>(dst - buffer));
        return out;
    }

private:
    iconv_t cd_;
};

}  // namespace

const char *iconvName(Charset charset) {
    switch (charset) {
    case Charset::UTF8: return "UTF-8";
    case Charset::ShiftJIS_X0213: return "SHIFT_JISX0213";
    case Charset::Latin1: return "ISO-8859-1";
    case Charset::Windows1252: return "WINDOWS-1252";
    case Charset::ASCII: return "ASCII";
    case Charset::UTF16LE: return "UTF-16LE";
    }
    return "UTF-8";
}

bool isValidUTF8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t n = sequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

size_t encodePrefix(std::string_view utf8, Charset charset, uint8_t *out, size_t capacity) {
    if (!out || capacity == 0) return 0;
    size_t valid = 0;
    while (valid < utf8.size()) {
        size_t n = sequenceLength(utf8, valid);
        if (n == 0) break;
        valid += n;
    }
    if (valid == 0) return 0;

    // One pass over the whole valid prefix, so that a target which joins characters (Shift_JIS
    // X 0213 writes a kana and a following combining mark as one code) sees them together.
    // iconv stops before the first character that it cannot represent or whose bytes do not
    // fit, after writing out what it held back for the characters before. Opened without
    // //TRANSLIT or //IGNORE, it substitutes nothing.
    Converter cv(iconvName(charset), "UTF-8");
    if (!cv.ok()) return 0;
    char *src = const_cast<char *>(utf8.data());
    size_t left = valid;
    char *dst = reinterpret_cast<char *>(out);
    size_t room = capacity;
    cv.convert(&src, &left, &dst, &room);
    // A character held back that no longer fits is left out.
    char *beforeFlush = dst;
    if (cv.convert(nullptr, nullptr, &dst, &room) == static_cast<size_t>(-1)) dst = beforeFlush;
    return static_cast<size_t>(dst - reinterpret_cast<char *>(out));
}

std::optional<std::string> encodeStrict(std::string_view utf8, Charset charset) {
    if (!isValidUTF8(utf8)) return std::nullopt;
    if (charset == Charset::UTF8) return std::string(utf8);
    Converter cv(iconvName(charset), "UTF-8");
    if (!cv.ok()) return std::nullopt;
    return cv.all(utf8);
}

std::optional<std::string> decode(std::string_view bytes, Charset charset) {
    if (charset == Charset::UTF8) {
        if (!isValidUTF8(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    Converter cv("UTF-8", iconvName(charset));
    if (!cv.ok()) return std::nullopt;
    return cv.all(bytes);
}

std::optional<std::u16string> utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        size_t n = sequenceLength(utf8, i);
        if (n == 0) return std::nullopt;
        auto c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

std::optional<std::string> utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) return std::nullopt;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::nullopt;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::optional<size_t> utf16Length(std::string_view utf8) {
    size_t units = 0;
    for (size_t i = 0; i < utf8.size();) {
        size_t n = sequenceLength(utf8, i);
        if (n == 0) return std::nullopt;
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

}  // namespace vdz::text
