// What a checked field lets the user type.
#include <gtest/gtest.h>

#include "common/InputStringChecker.h"

namespace vdzp = com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz;

namespace {

// Offers candidate texts to InputStringChecker and looks at whether it takes them, given a maximum
// length in UTF-16 units and a list of permitted code ranges. checker() sets both limits and
// accepts() asks for the verdict, requiring as well that the checker suggests no replacement and
// no error text, even when it refuses. The last tests cover the form of the range list and the
// conversion between field text and object values.
bool accepts(vdzp::InputStringChecker &c, const std::string &text) {
    std::optional<std::string> replacement, error;
    bool ok = c.isPartialStringValid_newEditingString_errorDescription(text, &replacement, &error);
    EXPECT_FALSE(replacement);
    EXPECT_FALSE(error);
    return ok;
}

std::unique_ptr<vdzp::InputStringChecker> checker(const uint16_t *ranges, uint64_t maxLength) {
    auto c = std::make_unique<vdzp::InputStringChecker>();
    c->setMaxLength(maxLength);
    c->setAcceptableCodeRange(ranges);
    return c;
}

}  // namespace

TEST(InputStringChecker, WithoutLimitsAnythingGoes) {
    vdzp::InputStringChecker c;
    EXPECT_EQ(c.maxLengthValue(), UINT64_MAX);
    for (const std::string &t : {std::string(), std::string(10000, 'x'), std::string("\t\n\xc3\xa9\xf0\x9f\x98\x80")})
        EXPECT_TRUE(accepts(c, t));
}

TEST(InputStringChecker, TheFieldsOfThePanelAndTheDialog) {
    auto password = checker(vdzp::kPasswordAcceptableRange, 4);
    auto sender = checker(vdzp::kSenderNameAcceptableRange, 30);
    auto name = checker(vdzp::kAddressNameAcceptableRange, 32);
    auto phone = checker(vdzp::kPhoneNumberAcceptableRange, 50);
    // The variables above keep ownership; the table only points at the checkers. 12345 is all
    // digits but one too long, and 12a4 has a permitted length but a letter, so each limit is seen
    // working alone. Empty text passes, so a field can be cleared.
    struct Case {
        vdzp::InputStringChecker *checker;
        std::string text;
        bool accepted;
    } cases[] = {
        {password.get(), "1234", true},
        {password.get(), "", true},
        {password.get(), "12345", false},
        {password.get(), "12a4", false},
        {password.get(), "12 4", false},
        {sender.get(), std::string(30, 'a'), true},
        {sender.get(), std::string(31, 'a'), false},
        {sender.get(), "~ space ~", true},
        {sender.get(), "tab\there", false},
        {sender.get(), "line\n", false},
        {sender.get(), "Ren\xc3\xa9", false},
        {name.get(), std::string(32, 'Z'), true},
        {name.get(), std::string(33, 'Z'), false},
        {phone.get(), "*#-:=0123", true},
        {phone.get(), std::string(50, '9'), true},
        {phone.get(), std::string(51, '9'), false},
        {phone.get(), "+49", false},
        {phone.get(), "(0)", false},
        {phone.get(), "1 2", false},
    };
    for (const auto &c : cases) EXPECT_EQ(accepts(*c.checker, c.text), c.accepted) << c.text;
}

TEST(InputStringChecker, OutsideTheBasicPlaneIsTwoUnitsEachRejected) {
    const std::string emoji = "\xf0\x9f\x98\x80";
    // The character is the surrogate pair D83D DE00, and these lists must reject it. The limit of
    // 1000 keeps length from being the reason.
    for (const uint16_t *ranges : {vdzp::kSenderNameAcceptableRange, vdzp::kAddressNameAcceptableRange,
                                   vdzp::kPhoneNumberAcceptableRange, vdzp::kPasswordAcceptableRange})
        EXPECT_FALSE(accepts(*checker(ranges, 1000), emoji));
    // The length counts both units: the limit is reached by one such character.
    vdzp::InputStringChecker lengthOnly;
    lengthOnly.setMaxLength(1);
    EXPECT_FALSE(accepts(lengthOnly, emoji));
    lengthOnly.setMaxLength(2);
    EXPECT_TRUE(accepts(lengthOnly, emoji));
}

TEST(InputStringChecker, RangeListsReplaceEachOther) {
    // A list is pairs of first and last code, ended by a 0. Here the 0 comes first, so the list is
    // empty and only empty text passes.
    const uint16_t none[] = {0, 0x7E};
    auto c = checker(none, 100);
    EXPECT_FALSE(accepts(*c, "a"));
    EXPECT_TRUE(accepts(*c, ""));
    c->setAcceptableCodeRange(vdzp::kSenderNameAcceptableRange);
    EXPECT_TRUE(accepts(*c, "abc"));
    c->setAcceptableCodeRange(vdzp::kPasswordAcceptableRange);
    EXPECT_FALSE(accepts(*c, "abc"));
    EXPECT_TRUE(accepts(*c, "42"));

    // The first code belongs to the range: U+FFF0 passes, and U+FFEF, one below it, does not.
    const uint16_t top[] = {0xFFF0, 0xFFFF, 0};
    c->setAcceptableCodeRange(top);
    EXPECT_TRUE(accepts(*c, "\xef\xbf\xb0\xef\xbf\xbd"));  // U+FFF0 U+FFFD
    EXPECT_FALSE(accepts(*c, "\xef\xbf\xaf"));             // U+FFEF
    // No code is both at least 0x39 and at most 0x30, so a reversed pair admits nothing; 5 is 0x35
    // and would pass if the ends were swapped.
    const uint16_t reversed[] = {0x0039, 0x0030, 0};
    c->setAcceptableCodeRange(reversed);
    EXPECT_FALSE(accepts(*c, "5"));
}

TEST(InputStringChecker, ObjectValuesAreStrings) {
    vdzp::InputStringChecker c;
    std::any object;
    std::optional<std::string> error;
    EXPECT_TRUE(c.getObjectValue_forString_errorDescription(&object, "abc", &error));
    // any_cast needs the exact type and throws otherwise, so this also checks that the object
    // holds a std::string and not a character pointer.
    EXPECT_EQ(std::any_cast<std::string>(object), "abc");
    EXPECT_FALSE(error);
    EXPECT_EQ(c.stringForObjectValue(std::any(std::string("x"))), "x");
    EXPECT_EQ(c.stringForObjectValue(std::any(42)), std::nullopt);
}
