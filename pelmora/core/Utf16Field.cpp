#include "pelmora/core/Utf16Field.h"

#include <cstring>

#include "pelmora/Pelmora.h"

namespace pelmora {
namespace {

// Decodes one code point at `i`, advancing it; -1 for anything that is not strict UTF-8.
inline int32_t nextCodePoint(std::string_view s, size_t &i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0 == 0 ? -1 : b0;
    }
    size_t extra;
    int32_t cp, min;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return -1;
    }
    for (size_t k = 1; k <= extra; ++k) {
        if (i + k >= s.size()) return -1;
        uint8_t b = byte(i + k);
        if ((b & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    i += extra + 1;
    return cp;
}

void appendUtf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

bool isValidUtf8(std::string_view text) { return utf16Units(text).has_value(); }

std::optional<size_t> utf16Units(std::string_view utf8) {
    size_t units = 0;
    for (size_t i = 0; i < utf8.size();) {
        auto b = static_cast<uint8_t>(utf8[i]);
        if (b - 1u < 0x7Fu) {  // the common case: ASCII other than NUL
            ++i, ++units;
            continue;
        }
        int32_t cp = nextCodePoint(utf8, i);
        if (cp < 0) return std::nullopt;
        units += cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

bool fitsField(std::string_view utf8, size_t fieldSize) {
    auto units = utf16Units(utf8);
    return units && *units + 1 <= fieldSize / 2;
}

int32_t putField(uint8_t *field, size_t fieldSize, std::string_view utf8) {
    const size_t maxUnits = fieldSize / 2 - 1;
    size_t unit = 0;
    const auto fail = [&](int32_t code) {
        std::memset(field, 0, fieldSize);
        return code;
    };
    for (size_t i = 0; i < utf8.size();) {
        auto b = static_cast<uint8_t>(utf8[i]);
        if (b - 1u < 0x7Fu) {  // ASCII other than NUL
            if (unit >= maxUnits) return fail(PELM_ERR_TEXT_TOO_LONG);
            field[2 * unit] = b;
            field[2 * unit + 1] = 0;
            ++unit, ++i;
            continue;
        }
        int32_t cp = nextCodePoint(utf8, i);
        if (cp < 0) return fail(PELM_ERR_INVALID_TEXT);
        size_t need = cp >= 0x10000 ? 2 : 1;
        if (unit + need > maxUnits) return fail(PELM_ERR_TEXT_TOO_LONG);
        if (need == 2) {
            uint32_t v = static_cast<uint32_t>(cp) - 0x10000;
            putU16(field + 2 * unit++, static_cast<uint16_t>(0xD800 | (v >> 10)));
            putU16(field + 2 * unit++, static_cast<uint16_t>(0xDC00 | (v & 0x3FF)));
        } else {
            putU16(field + 2 * unit++, static_cast<uint16_t>(cp));
        }
    }
    // The NUL unit and the rest of the field.
    std::memset(field + 2 * unit, 0, fieldSize - 2 * unit);
    return PELM_OK;
}

int32_t getField(const uint8_t *field, size_t fieldSize, std::string &utf8) {
    utf8.clear();
    const size_t units = fieldSize / 2;
    for (size_t k = 0; k < units; ++k) {
        uint32_t u = getU16(field + 2 * k);
        if (u == 0) return PELM_OK;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (k + 1 >= units) break;
            uint32_t low = getU16(field + 2 * (k + 1));
            if (low < 0xDC00 || low > 0xDFFF) return PELM_ERR_INVALID_TEXT;
            appendUtf8(utf8, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            ++k;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return PELM_ERR_INVALID_TEXT;
        } else {
            appendUtf8(utf8, u);
        }
    }
    utf8.clear();
    return PELM_ERR_TEXT_TOO_LONG;
}

}  // namespace pelmora
