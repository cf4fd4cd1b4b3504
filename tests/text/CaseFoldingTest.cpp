// Case-insensitive comparison and search with full case folding.
#include <gtest/gtest.h>

#include "platform/text/CaseFolding.h"

namespace {

TEST(CaseFolding, SearchFindsTextsThatDifferOnlyInCase) {
    struct Case {
        const char *text, *part;
        bool found;
    } cases[] = {
        {"Straße", "STRASSE", true},   // ß folds to ss
        {"STRASSE", "straße", true},
        {"Maßstab", "ss", true},
        {"ZOË", "zoë", true},
        {"zoë", "ZOË", true},
        {"Zoe", "zoë", false},         // a diaeresis is not a case
        {"Ωmega", "ωMEGA", true},
        {"Lismore", "smi", false},
        {"Smith", "smi", true},
        {"ǅemal", "ǆ", true},          // title case folds too
        {"anything", "", true},
        {"", "a", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vdz::text::containsCaseInsensitive(c.text, c.part), c.found) << c.text << " / " << c.part;
}

TEST(CaseFolding, ComparisonAndFoldedForms) {
    EXPECT_EQ(vdz::text::compareCaseInsensitive("STRASSE", "Straße"), 0);
    EXPECT_EQ(vdz::text::compareCaseInsensitive("ZOË", "zoë"), 0);
    EXPECT_LT(vdz::text::compareCaseInsensitive("anna", "Bob"), 0);
    EXPECT_GT(vdz::text::compareCaseInsensitive("zoë", "ZOE"), 0);
    EXPECT_EQ(vdz::text::foldCase("Straße"), "strasse");
    EXPECT_EQ(vdz::text::foldCase("ABC xyz 123"), "abc xyz 123");
    // Bytes that are not UTF-8 stay; the letters around them still fold.
    EXPECT_EQ(vdz::text::foldCase(std::string("A\xFF" "B")), std::string("a\xFF" "b"));
}

// Appending keeps what the text held and adds the folded form, which may be longer.
TEST(CaseFolding, AppendingFoldsBehindWhatIsThere) {
    std::string block = "Kept";
    vdz::text::appendFoldedCase(block, "STRASSE");
    vdz::text::appendFoldedCase(block, "Stra\xC3\x9F" "e \xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F");
    vdz::text::appendFoldedCase(block, "");
    vdz::text::appendFoldedCase(block, "ZO\xC3\x8B");
    EXPECT_EQ(block, "Keptstrassestrasse sssssssszo\xC3\xAB");
}

}  // namespace
