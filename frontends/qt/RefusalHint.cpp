#include "frontends/qt/RefusalHint.h"

#include <optional>
#include <vector>

#include "platform/bundle/Bundle.h"
#include "platform/text/TextEncoding.h"
#include "platform/ui/Formatter.h"

namespace vdz::qt {

namespace {

bool takes(vdz::ui::Formatter &f, const std::string &text) {
    std::optional<std::string> replacement, error;
    return f.isPartialStringValid_newEditingString_errorDescription(text, &replacement, &error);
}

size_t units(const std::string &text) {
    auto u = vdz::text::utf8ToUtf16(text);
    return u ? u->size() : text.size();
}

// The characters of `proposed` that are not in `current`, in order (a typed or pasted run).
std::string inserted(const std::string &current, const std::string &proposed) {
    size_t head = 0;
    while (head < current.size() && head < proposed.size() && current[head] == proposed[head]) ++head;
    size_t tail = 0;
    while (tail < current.size() - head && tail < proposed.size() - head &&
           current[current.size() - 1 - tail] == proposed[proposed.size() - 1 - tail])
        ++tail;
    // Keep whole UTF-8 sequences: step back over continuation bytes.
    while (head > 0 && (static_cast<unsigned char>(proposed[head]) & 0xC0) == 0x80) --head;
    return proposed.substr(head, proposed.size() - head - tail);
}

// The most of `c` the formatter takes in an empty field, found by halving; nothing when it
// takes more than any field of ours holds, so that the length is not the reason.
std::optional<size_t> longestTaken(vdz::ui::Formatter &f, char c) {
    constexpr size_t kMore = 1 << 16;
    if (takes(f, std::string(kMore, c))) return std::nullopt;
    size_t low = 0, high = kMore;  // takes low, refuses high
    while (high - low > 1) {
        size_t mid = low + (high - low) / 2;
        (takes(f, std::string(mid, c)) ? low : high) = mid;
    }
    return low;
}

}  // namespace

std::string refusalHint(vdz::ui::Formatter &formatter, const std::string &current, const std::string &proposed,
                        bool german) {
    // Printable ASCII, asked one by one on an empty field, so no length limit interferes.
    std::string symbols;
    bool digits = true, letters = true, space = false, allDigits = true, allLetters = true, allSymbols = true;
    bool anyDigit = false, anyLetter = false;
    for (char c = 0x20; c < 0x7F; ++c) {
        bool ok = takes(formatter, std::string(1, c));
        bool isDigit = c >= '0' && c <= '9';
        bool isLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (isDigit) {
            allDigits = allDigits && ok;
            anyDigit = anyDigit || ok;
        } else if (isLetter) {
            allLetters = allLetters && ok;
            anyLetter = anyLetter || ok;
        } else if (c == ' ') {
            space = ok;
        } else {
            allSymbols = allSymbols && ok;
            if (ok) symbols += std::string(symbols.empty() ? "" : " ") + c;
        }
    }
    digits = allDigits && anyDigit;
    letters = allLetters && anyLetter;

    // The reason is what the edit adds: characters the field does not take, else more text
    // than it holds. Text that was in the field before (a number from an address book with a
    // space in it) is not the reason.
    std::string typed = inserted(current, proposed);
    auto takenAlone = [&formatter](const std::string &text) {
        if (text.empty()) return false;
        for (unsigned char c : text)
            if (c >= 0x80 || !takes(formatter, std::string(1, static_cast<char>(c)))) return false;
        return true;
    };
    if (takenAlone(typed)) {
        if (auto most = longestTaken(formatter, typed[0]); most && units(proposed) > *most) {
            std::string n = std::to_string(*most);
            return german ? "Dieses Feld nimmt höchstens " + n + " Zeichen." : "This field takes at most " + n + " characters.";
        }
        // A formatter that judges the whole text refuses what the field held already.
        std::string held;
        for (size_t i = 0, next = 0; i < proposed.size(); i = next) {
            next = i + 1;
            while (next < proposed.size() && (static_cast<unsigned char>(proposed[next]) & 0xC0) == 0x80) ++next;
            std::string character = proposed.substr(i, next - i);
            if (!takenAlone(character) && held.find(character) == std::string::npos) held += character;
        }
        typed = held;
    }

    std::vector<std::string> parts;
    if (letters && digits && space && allSymbols) {
        parts.push_back(german ? "Buchstaben, Ziffern, Leerzeichen und Satzzeichen ohne Akzente (ASCII)"
                               : "letters, digits, spaces and punctuation without accents (ASCII)");
    } else {
        if (letters) parts.push_back(german ? "Buchstaben A–Z" : "letters A–Z");
        if (digits) parts.push_back(german ? "Ziffern 0–9" : "digits 0–9");
        if (space) parts.push_back(german ? "Leerzeichen" : "spaces");
        if (!symbols.empty()) parts.push_back(symbols);
    }
    std::string list;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) list += i + 1 == parts.size() ? (german ? " und " : " and ") : ", ";
        list += parts[i];
    }
    std::string shown = typed.empty() ? std::string() : german ? "„" + typed + "“ " : "“" + typed + "” ";
    if (list.empty())
        return german ? shown + "wird hier nicht angenommen." : shown + "is not taken here.";
    if (german) return (shown.empty() ? std::string() : shown + "wird nicht angenommen. ") + "Dieses Feld nimmt nur " + list + ".";
    return (shown.empty() ? std::string() : shown + "is not taken. ") + "This field takes only " + list + ".";
}

}  // namespace vdz::qt
