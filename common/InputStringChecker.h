#pragma once
// The formatter that holds a text field to a maximum length and a set of characters.
#include <cstdint>
#include <memory>

#include "platform/ui/Formatter.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

// Range lists: UTF-16 units in (low, high) pairs, ended by a pair whose low unit is 0.
extern const uint16_t kSenderNameAcceptableRange[4];
extern const uint16_t kAddressNameAcceptableRange[8];
extern const uint16_t kPhoneNumberAcceptableRange[13];
extern const uint16_t kPasswordAcceptableRange[3];

class InputStringChecker : public vdz::ui::Formatter {
public:
    InputStringChecker();
    ~InputStringChecker() override;

    bool isPartialStringValid_newEditingString_errorDescription(const std::string &partialString,
                                                                std::optional<std::string> *newString,
                                                                std::optional<std::string> *error) override;
    // An edit is judged by what it adds: the units it puts in must be acceptable, and it may
    // not make a text longer than the maximum. What was in the field before stays, so a
    // number the program put there (from an address book) can still be corrected.
    bool isPartialStringValid_originalString_newEditingString_errorDescription(const std::string &partialString,
                                                                               const std::string &originalString,
                                                                               std::optional<std::string> *newString,
                                                                               std::optional<std::string> *error) override;
    bool getObjectValue_forString_errorDescription(std::any *object, const std::string &string,
                                                   std::optional<std::string> *error) override;
    std::optional<std::string> stringForObjectValue(const std::any &object) override;
    void setAcceptableCodeRange(const uint16_t *ranges);
    void setMaxLength(uint64_t length);

    uint64_t maxLengthValue() const { return maxLength; }

private:
    uint64_t maxLength;
    std::unique_ptr<uint8_t[]> acceptableCodeRange;  // 65536 entries once set
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
