#include "platform/ui/SortDescriptor.h"

#include <string_view>

#include "platform/ui/Object.h"

namespace vdz::ui {

namespace {

// Code points of UTF-8 text; a byte that does not start a valid sequence stands for itself.
std::u32string codePoints(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out.push_back(c);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += n;
    }
    return out;
}

// Simple case folding for the scripts a name list holds: Latin, Greek, Cyrillic.
char32_t fold(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0x80) return c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x178 && c != 0x17F) {
        // Latin Extended-A pairs upper (even or odd by block) with lower; the blocks alternate.
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddUpper) return (c % 2 == 1) ? c + 1 : c;
        return (c % 2 == 0) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

int rank(const Value &v) {
    switch (v.kind()) {
    case Value::Kind::Null: return 0;
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Real: return 1;
    case Value::Kind::Text: return 2;
    case Value::Kind::Date: return 3;
    case Value::Kind::Object: return 4;
    case Value::Kind::List: return 5;
    }
    return 6;
}

int compareTexts(const std::string &a, const std::string &b, bool caseInsensitive) {
    if (!caseInsensitive) return a < b ? -1 : a > b ? 1 : 0;
    std::u32string x = codePoints(a), y = codePoints(b);
    size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        char32_t p = fold(x[i]), q = fold(y[i]);
        if (p != q) return p < q ? -1 : 1;
    }
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

}  // namespace

int SortDescriptor::compareValues(const Value &a, const Value &b, bool caseInsensitive) {
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
    case 1: {
        if (a.isReal() || b.isReal()) {
            double x = a.doubleValue(), y = b.doubleValue();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        int64_t x = a.integerValue(), y = b.integerValue();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case 2: return compareTexts(a.stringValue(), b.stringValue(), caseInsensitive);
    case 3: return a.dateValue() < b.dateValue() ? -1 : a.dateValue() > b.dateValue() ? 1 : 0;
    case 4: return compareTexts(a.description(), b.description(), caseInsensitive);
    case 5: {
        const auto &x = a.listValue(), &y = b.listValue();
        size_t n = std::min(x.size(), y.size());
        for (size_t i = 0; i < n; ++i)
            if (int c = compareValues(x[i], y[i], caseInsensitive)) return c;
        return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
    }
    default: return 0;
    }
}

}  // namespace vdz::ui
