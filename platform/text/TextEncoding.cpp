#include "platform/text/TextEncoding.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace vdz::text {

namespace {

// Length of the UTF-8 sequence at s[i], or 0 when it is not a valid one.
size_t sequenceLength(std::string_view s, size_t i) {
    if (static_cast<unsigned char>(s[i]) < 0x80) return 1;
    int32_t at = static_cast<int32_t>(i), end = static_cast<int32_t>(s.size());
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t *>(s.data()), at, end, c);
    return c < 0 ? 0 : static_cast<size_t>(at) - i;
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

size_t utf8SequenceLength(std::string_view utf8, size_t at) { return at < utf8.size() ? sequenceLength(utf8, at) : 0; }

void appendUTF8(std::string &out, char32_t codePoint) {
    UChar32 c = static_cast<UChar32>(codePoint);
    if (codePoint > 0x10FFFF || U_IS_SURROGATE(c)) c = 0xFFFD;
    uint8_t bytes[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    out.append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(n));
}

std::string withReplacementCharacters(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        if (size_t n = sequenceLength(bytes, i)) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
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
    out.reserve(utf8.size());
    const auto *bytes = reinterpret_cast<const uint8_t *>(utf8.data());
    for (int32_t i = 0, end = static_cast<int32_t>(utf8.size()); i < end;) {
        UChar32 c;
        U8_NEXT(bytes, i, end, c);
        if (c < 0) return std::nullopt;
        char16_t units[2];
        int32_t n = 0;
        U16_APPEND_UNSAFE(units, n, c);
        out.append(units, static_cast<size_t>(n));
    }
    return out;
}

std::optional<std::string> utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (int32_t i = 0, end = static_cast<int32_t>(utf16.size()); i < end;) {
        UChar32 c;
        U16_NEXT(utf16.data(), i, end, c);
        if (U_IS_SURROGATE(c)) return std::nullopt;
        appendUTF8(out, static_cast<char32_t>(c));
    }
    return out;
}

std::optional<size_t> utf16Length(std::string_view utf8) {
    size_t units = 0;
    const auto *bytes = reinterpret_cast<const uint8_t *>(utf8.data());
    for (int32_t i = 0, end = static_cast<int32_t>(utf8.size()); i < end;) {
        // Runs of ASCII, which most names and numbers are, eight bytes at a time: one unit each.
        uint64_t eight;
        if (end - i >= 8 && (std::memcpy(&eight, bytes + i, 8), (eight & 0x8080808080808080ULL) == 0)) {
            i += 8;
            units += 8;
            continue;
        }
        if (bytes[i] < 0x80) {
            ++i;
            ++units;
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes, i, end, c);
        if (c < 0) return std::nullopt;
        units += static_cast<size_t>(U16_LENGTH(c));
    }
    return units;
}

namespace {

// Eight bytes as the host holds them; four UTF-16LE units on a little-endian host.
uint64_t load8(const uint8_t *p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;
constexpr uint64_t kUnitHighBits = 0xFF80FF80FF80FF80ull;  // set in a unit of U+0080 or above
constexpr uint64_t kUnitLowBits = 0x0001000100010001ull, kUnitTopBits = 0x8000800080008000ull;

// Whether one of four units is U+0000; only for units below U+8000, which ASCII units are.
bool hasZeroUnit(uint64_t w) { return ((w - kUnitLowBits) & ~w & kUnitTopBits) != 0; }

}  // namespace

// Fields are read and written straight between their bytes and UTF-8: an address book load
// passes every text of every record through here, and most of them are ASCII, which goes
// four units at a time.
FieldStatus readUTF16LEField(const uint8_t *field, size_t size, std::string &utf8) {
    utf8.clear();
    const size_t units = size / 2;
    // The text is made in a buffer of the most it can take, three bytes per unit (a pair of
    // surrogates makes four), and then copied once into a string of its own size.
    char small[768];
    std::string large;
    char *out = small;
    if (3 * units > sizeof small) {
        large.resize(3 * units);
        out = large.data();
    }
    size_t n = 0, k = 0;
    if constexpr (kLittleEndian) {
        for (; k + 4 <= units; k += 4, n += 4) {
            uint64_t w = load8(field + 2 * k);
            if ((w & kUnitHighBits) != 0 || hasZeroUnit(w)) break;
            for (int j = 0; j < 4; ++j) out[n + j] = static_cast<char>(w >> (16 * j));
        }
    }
    for (; k < units; ++k) {
        uint32_t c = static_cast<uint32_t>(field[2 * k] | (field[2 * k + 1] << 8));
        if (c == 0) {
            utf8.assign(out, n);
            return FieldStatus::Ok;
        }
        if (c < 0x80) {
            out[n++] = static_cast<char>(c);
            continue;
        }
        if (U16_IS_SURROGATE(c)) {
            uint32_t trail = k + 1 < units ? static_cast<uint32_t>(field[2 * k + 2] | (field[2 * k + 3] << 8)) : 0;
            if (!U16_IS_SURROGATE_LEAD(c) || !U16_IS_TRAIL(trail)) {
                // A field without its end is too long, whatever it holds.
                for (size_t j = k + 1; j < units; ++j)
                    if ((field[2 * j] | field[2 * j + 1]) == 0) return FieldStatus::Invalid;
                return FieldStatus::TooLong;
            }
            c = static_cast<uint32_t>(U16_GET_SUPPLEMENTARY(c, trail));
            ++k;
        }
        int32_t at = static_cast<int32_t>(n);
        U8_APPEND_UNSAFE(reinterpret_cast<uint8_t *>(out), at, static_cast<UChar32>(c));
        n = static_cast<size_t>(at);
    }
    return FieldStatus::TooLong;
}

FieldStatus writeUTF16LEField(std::string_view utf8, uint8_t *field, size_t size) {
    // A field of no bytes may come without storage (an empty buffer's null data).
    auto clear = [&] {
        if (size > 0) std::memset(field, 0, size);
    };
    clear();
    // The text and its NUL unit; units that do not fit are still read, so that text which is
    // not valid anywhere in it answers Invalid before TooLong.
    const size_t room = size / 2 == 0 ? 0 : size / 2 - 1;
    const auto *bytes = reinterpret_cast<const uint8_t *>(utf8.data());
    size_t units = 0;
    auto put = [&](uint16_t unit) {
        if (units < room) {
            field[2 * units] = static_cast<uint8_t>(unit & 0xFF);
            field[2 * units + 1] = static_cast<uint8_t>(unit >> 8);
        }
        ++units;
    };
    for (int32_t i = 0, end = static_cast<int32_t>(utf8.size()); i < end;) {
        // Eight ASCII characters without U+0000 at a time, while they fit.
        if (i + 8 <= end && units + 8 <= room) {
            uint64_t w = load8(bytes + i);
            if ((w & 0x8080808080808080ull) == 0 && ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) == 0) {
                for (size_t j = 0; j < 8; ++j) field[2 * (units + j)] = bytes[i + static_cast<int32_t>(j)];
                units += 8;
                i += 8;
                continue;
            }
        }
        if (bytes[i] == 0) {
            clear();
            return FieldStatus::Invalid;
        }
        if (bytes[i] < 0x80) {
            put(bytes[i++]);
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes, i, end, c);
        if (c < 0) {
            clear();
            return FieldStatus::Invalid;
        }
        if (U_IS_BMP(c)) {
            put(static_cast<uint16_t>(c));
        } else {
            put(static_cast<uint16_t>(U16_LEAD(c)));
            put(static_cast<uint16_t>(U16_TRAIL(c)));
        }
    }
    if (units + 1 > size / 2) {
        clear();
        return FieldStatus::TooLong;
    }
    return FieldStatus::Ok;
}

}  // namespace vdz::text
