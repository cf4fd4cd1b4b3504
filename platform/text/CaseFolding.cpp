#include "platform/text/CaseFolding.h"

#include <memory>

#include <unicode/ucasemap.h>

namespace vdz::text {

namespace {

struct CaseMapCloser {
    void operator()(UCaseMap *map) const { ucasemap_close(map); }
};

// A case map is not safe to share between threads; each thread keeps its own.
UCaseMap *caseMap() {
    thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UCaseMap, CaseMapCloser> made(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return map.get();
}

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string foldCase(std::string_view utf8) {
    std::string out;
    appendFoldedCase(out, utf8);
    return out;
}

void appendFoldedCase(std::string &out, std::string_view utf8) {
    const size_t at = out.size();
    // Folding ASCII is lower-casing its letters; most names never need ICU.
    if (isAscii(utf8)) {
        out.append(utf8);
        for (size_t i = at; i < out.size(); ++i)
            if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
        return;
    }
    UCaseMap *map = caseMap();
    if (!map) {
        out.append(utf8);
        return;
    }
    // Full folding can grow a text (one "ß" becomes "ss"); ICU says how much room it needs.
    out.resize(at + utf8.size() * 3 + 8);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = ucasemap_utf8FoldCase(map, out.data() + at, static_cast<int32_t>(out.size() - at), utf8.data(),
                                          static_cast<int32_t>(utf8.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(at + static_cast<size_t>(n));
            continue;
        }
        if (U_FAILURE(status)) break;
        out.resize(at + static_cast<size_t>(n));
        return;
    }
    out.resize(at);
    out.append(utf8);
}

int compareCaseInsensitive(std::string_view a, std::string_view b) {
    int c = foldCase(a).compare(foldCase(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool containsCaseInsensitive(std::string_view text, std::string_view part) {
    if (part.empty()) return true;
    return foldCase(text).find(foldCase(part)) != std::string::npos;
}

}  // namespace vdz::text
