/*
 * Decides whether an edit to a field may stand, measuring text in UTF-16 units. The setters store
 * a length limit and a lookup table that both validity checks read; until they are called, any
 * valid UTF-8 passes. One check judges a whole text, the other just the run that differs from the
 * previous text.
 */
#include "common/InputStringChecker.h"

#include <cstring>
#include <limits>

#include "platform/text/TextEncoding.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

const uint16_t kSenderNameAcceptableRange[4] = {0x0020, 0x007E, 0, 0};
const uint16_t kAddressNameAcceptableRange[8] = {0x0020, 0x007E, 0, 0, 0, 0, 0, 0};
// The closing 0 needs no partner, since the reader stops on a low unit of 0 before reading a high
// one.
const uint16_t kPhoneNumberAcceptableRange[13] = {0x0030, 0x0039, 0x0023, 0x0023, 0x002A, 0x002A, 0x002D,
                                                  0x002D, 0x003A, 0x003A, 0x003D, 0x003D, 0};
const uint16_t kPasswordAcceptableRange[3] = {0x0030, 0x0039, 0};

InputStringChecker::InputStringChecker() : maxLength(std::numeric_limits<uint64_t>::max()) {}

InputStringChecker::~InputStringChecker() = default;

bool InputStringChecker::isPartialStringValid_newEditingString_errorDescription(const std::string &partialString,
                                                                                std::optional<std::string> *,
                                                                                std::optional<std::string> *) {
    auto units = vdz::text::utf8ToUtf16(partialString);
    if (!units) return false;  // the field never holds text that is not valid UTF-8
    if (units->size() > maxLength) return false;
    if (!acceptableCodeRange) return true;
    for (char16_t unit : *units)
        if (acceptableCodeRange[unit] != 1) return false;
    return true;
}

bool InputStringChecker::isPartialStringValid_originalString_newEditingString_errorDescription(
    const std::string &partialString, const std::string &originalString, std::optional<std::string> *,
    std::optional<std::string> *) {
    auto units = vdz::text::utf8ToUtf16(partialString);
    auto before = vdz::text::utf8ToUtf16(originalString);
    if (!units) return false;
    // A previous text that cannot be converted counts as empty, so the whole new text is tested as
    // inserted.
    if (!before) before.emplace();
    // With a limit of 3, "12345" to "1234" passes because it shrinks, while "123" to "1234" is
    // refused.
    if (units->size() > maxLength && units->size() > before->size()) return false;
    if (!acceptableCodeRange) return true;
    // The units kept at either end are the field's own; the run between them is what the
    // edit puts in.
    size_t head = 0;
    while (head < units->size() && head < before->size() && (*units)[head] == (*before)[head]) ++head;
    size_t tail = 0;
    // Stopping at the head keeps a unit from counting at both ends: "11" to "111" gives head 2 and
    // tail 0, so the third unit is tested.
    while (tail < units->size() - head && tail < before->size() - head &&
           (*units)[units->size() - 1 - tail] == (*before)[before->size() - 1 - tail])
        ++tail;
    // A plain deletion leaves this run empty and passes.
    for (size_t i = head; i < units->size() - tail; ++i)
        if (acceptableCodeRange[(*units)[i]] != 1) return false;
    return true;
}

bool InputStringChecker::getObjectValue_forString_errorDescription(std::any *object, const std::string &string,
                                                                   std::optional<std::string> *) {
    if (object) *object = std::string(string);
    return true;
}

std::optional<std::string> InputStringChecker::stringForObjectValue(const std::any &object) {
    if (const auto *s = std::any_cast<std::string>(&object)) return *s;
    return std::nullopt;
}

void InputStringChecker::setAcceptableCodeRange(const uint16_t *ranges) {
    if (!acceptableCodeRange) acceptableCodeRange = std::make_unique<uint8_t[]>(65536);
    // Clearing first makes a new list replace the old one; a null list then leaves every unit
    // refused.
    std::memset(acceptableCodeRange.get(), 0, 65536);
    if (!ranges) return;
    for (const uint16_t *p = ranges;; p += 2) {
        uint32_t low = p[0];
        if (low == 0) break;
        uint32_t high = p[1];
        // The 32-bit counter lets a range end at 0xFFFF, where a 16-bit one would wrap to 0 and
        // loop forever.
        for (uint32_t unit = low; unit <= high; ++unit) acceptableCodeRange[unit] = 1;
    }
}

void InputStringChecker::setMaxLength(uint64_t length) { maxLength = length; }

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
