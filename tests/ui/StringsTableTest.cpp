// The strings table parser, and how the bundle reports a malformed table.
#include <gtest/gtest.h>

#include "platform/bundle/Bundle.h"
#include "platform/bundle/StringsTable.h"
#include "platform/system/System.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UITestClasses.h"

namespace vdz::uitest {
namespace {

using vdz::bundle::parseStrings;

// Each text must parse with no fault line and give exactly the map beside it. A lone key is its
// own value, and of two equal keys the later wins, so "dup" gives "2". Two \U escapes forming a
// surrogate pair become one character: D83D and DE00 join to U+1F600, four bytes in UTF-8.
TEST(StringsTable, GoodTablesParseWithCommentsEscapesAndBareWords) {
    struct Case {
        const char *text;
        std::map<std::string, std::string> entries;
    } cases[] = {
        {"", {}},
        {"/* only a comment */\n// and another\n", {}},
        {"\"Add\" = \"Hinzuf\xC3\xBCgen\";", {{"Add", "Hinzuf\xC3\xBCgen"}}},
        {"\xEF\xBB\xBF\"a\" = \"b\";", {{"a", "b"}}},
        {"\"a\"=\"b\";\"c\" /* between */ = // here too\n \"d\";", {{"a", "b"}, {"c", "d"}}},
        {R"("q" = "say \"hi\"\\ \n\t";)", {{"q", "say \"hi\"\\ \n\t"}}},
        {R"("e" = "\U00E9\UD83D\UDE00";)", {{"e", "\xC3\xA9\xF0\x9F\x98\x80"}}},
        {"bare.key = value-1;", {{"bare.key", "value-1"}}},
        {"\"self\";", {{"self", "self"}}},
        {"\"dup\" = \"1\"; \"dup\" = \"2\";", {{"dup", "2"}}},
    };
    for (const auto &c : cases) {
        auto r = parseStrings(c.text);
        EXPECT_FALSE(r.faultLine) << c.text << ": " << r.fault;
        EXPECT_EQ(r.entries, c.entries) << c.text;
    }
}

TEST(StringsTable, AFaultKeepsTheEntriesBeforeItAndNamesItsLine) {
    struct Case {
        const char *text;
        int line;
        std::map<std::string, std::string> before;
    } cases[] = {
        {"\"a\" = \"1\";\n\"b\" \"2\";\n\"c\" = \"3\";", 2, {{"a", "1"}}},
        {"\"a\" = \"1\";\n\"b\" = \"2\"\n", 2, {{"a", "1"}}},
        {"\"a\" = \"1\";\n\n\"b\" = \"unterminated;\n\"c\" = \"3\";", 3, {{"a", "1"}}},
        {"\"a\" = \"1\"; /* never closed\n\"b\" = \"2\";", 1, {{"a", "1"}}},
        {"= \"x\";", 1, {}},
        {"\"a\" = \"\\U12\";", 1, {}},
    };
    for (const auto &c : cases) {
        auto r = parseStrings(c.text);
        // Must be fatal, since the next check dereferences the optional.
        ASSERT_TRUE(r.faultLine) << c.text;
        EXPECT_EQ(*r.faultLine, c.line) << c.text;
        EXPECT_FALSE(r.fault.empty());
        EXPECT_EQ(r.entries, c.before) << c.text;
    }
}

TEST(StringsTable, TheBundleReportsAMalformedTableOnceAndUsesWhatCameBefore) {
    auto bundle = testBundle();
    ASSERT_TRUE(bundle);
    // Has to exist before the first lookup to catch a report made while the table is read.
    vdz::system::LogCapture log;
    EXPECT_EQ(bundle->localizedStringForKey_value_table("First", std::nullopt, "Broken"), "One");
    EXPECT_EQ(bundle->localizedStringForKey_value_table("Second", std::nullopt, "Broken"), "Two");
    EXPECT_EQ(bundle->localizedStringForKey_value_table("Fourth", std::nullopt, "Broken"), "Fourth");
    EXPECT_EQ(bundle->localizedStringForKey_value_table("Fourth", "Default", "Broken"), "Default");
    // Four lookups in the same table leave one line, so the report does not repeat with each key.
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Broken.strings:3"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(uiFixture("UITest.plugin").string()), std::string::npos) << lines[0];
}

TEST(StringsTable, ATableIsLookedUpInTheUsersLanguageFirst) {
    auto bundle = testBundle();
    ASSERT_TRUE(bundle);
    bundle->setPreferredLanguages({"de"});
    EXPECT_EQ(bundle->localizedStringForKey_value_table("Add", std::nullopt, std::nullopt), "Hinzuf\xC3\xBCgen");
    // Missing in the German table: the key itself, not the development region's translation.
    EXPECT_EQ(bundle->localizedStringForKey_value_table("Send", std::nullopt, std::nullopt), "Send");
    // A table name that steps up a directory also ends in the key.
    EXPECT_EQ(bundle->localizedStringForKey_value_table("Send", std::nullopt, "../Localizable"), "Send");
}

}  // namespace
}  // namespace vdz::uitest
