// Reading JSON from outside: the depth limit, and errors that say where and what without
// repeating the text.
#include <gtest/gtest.h>

#include "platform/ui/JsonReader.h"

namespace vdz::uitest {
namespace {

using vdz::ui::readJson;

// Feeds readJson texts that are valid, malformed or nested too deeply, and compares the document
// or the error it gives back. Accepted texts must equal what the JSON library itself parses, while
// refused ones must name line, column and kind of fault without quoting the input. nested() builds
// the depth cases, from one level past a small limit up to 200000 levels.
std::string nested(size_t levels, const std::string &open = "[", const std::string &close = "]") {
    std::string s;
    for (size_t i = 0; i < levels; ++i) s += open;
    s += "1";
    for (size_t i = 0; i < levels; ++i) s += close;
    return s;
}

// Columns count from 1 and name the character where reading had to stop. nested(9) with limit 8
// fails at the ninth bracket, column 9; 1e400 fails at its last digit, column 11; "trailing" fails
// at its third letter, column 25, where it stops resembling "true".
TEST(JsonReader, RefusesWhatIsNotJsonOrTooDeepWithPlaceAndKindOnly) {
    struct Case {
        std::string text;
        size_t limit;
        std::string error;  // empty: the text is read
    } cases[] = {
        {"[1]", 1, ""},
        {"{\"a\": [{\"b\": [1, {\"c\": null}], \"d\": true}, -2.5e3, \"x\", []], \"e\": {}, \"a\": [0, 18446744073709551615]}", 8, ""},
        {nested(8), 8, ""},
        {nested(9), 8, "line 1, column 9: nested deeper than 8 levels"},
        {"{\"a\":\n  {\"b\": [2]}}", 2, "line 2, column 9: nested deeper than 2 levels"},
        // Brackets inside texts are no nesting, escaped quotes do not end a text.
        {"[\"[[[[\\\"{{{{\"]", 1, ""},
        {"[[\"]\"], [1]]", 1, "line 1, column 2: nested deeper than 1 levels"},
        {"{\"a\": 1e400}", 8, "line 1, column 11: number out of range"},
        {"{\"a\": -1e400}", 8, "line 1, column 12: number out of range"},
        {"{\"steps\": [\n{\"type\": \"p\", \"text\": \"47\\u12\"}]}", 8, "line 2, column 30: syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits"},
        {"{\"a\": tru}", 8, "line 1, column 10: syntax error while parsing value - invalid literal"},
        {"{\"a\" 1}", 8, "line 1, column 6: syntax error while parsing object separator - unexpected number literal; expected ':'"},
        {"[1,", 8, "line 1, column 3: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"", 8, "line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"{\"secret\": \"hunter2\"} trailing", 8, "line 1, column 25: syntax error while parsing value - invalid literal; expected end of input"},
    };
    for (const auto &c : cases) {
        // A value no case expects, so a refusal that forgets to set the error shows up as
        // "(none)".
        std::string error = "(none)";
        auto doc = readJson(c.text, c.limit, &error);
        if (c.error.empty()) {
            ASSERT_TRUE(doc) << c.text << "\n  gave: " << error;
            // Comparing with the library's own result also covers the repeated key "a" and
            // 18446744073709551615, the largest unsigned 64-bit number.
            EXPECT_EQ(*doc, nlohmann::json::parse(c.text)) << c.text << "\n  read: " << doc->dump();
            continue;
        }
        EXPECT_FALSE(doc) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // Fragments of the refused texts, each looked for in the error of every refused case.
        for (const char *secret : {"47", "hunter2", "tru", "trailing", "400"})
            EXPECT_EQ(error.find(secret), std::string::npos) << error;
    }
}

// The third text is also cut off by garbage, but the depth fault has to be reported first, since
// level 129 is reached long before the tail.
TEST(JsonReader, DeepDocumentsAreRefusedWithoutExhaustingTheStack) {
    // Deep enough that any walk with one call per level would overflow the stack.
    for (const auto &text : {nested(200000), nested(200000, "{\"a\":", "}"), nested(200000, "[") + "garbage"}) {
        std::string error;
        EXPECT_FALSE(readJson(text, vdz::ui::kLayoutMaxDepth, &error));
        EXPECT_NE(error.find("nested deeper than 128 levels"), std::string::npos) << error.substr(0, 200);
    }
    std::string error;
    // Exactly at the limit the text must still load, which guards against refusing one level
    // early.
    auto doc = readJson(nested(vdz::ui::kLayoutMaxDepth), vdz::ui::kLayoutMaxDepth, &error);
    ASSERT_TRUE(doc) << error;
    // The compact dump is 128 opening brackets, the 1 and 128 closing brackets, 257 characters, so
    // no level was lost.
    EXPECT_EQ(doc->dump().size(), 2 * vdz::ui::kLayoutMaxDepth + 1);
}

}  // namespace
}  // namespace vdz::uitest
