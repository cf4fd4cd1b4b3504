// The old text form of property lists, read into the same trees as XML and binary lists.
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/plist/OpenStepPlist.h"
#include "platform/plist/Plist.h"

namespace {

namespace plist = vdz::plist;

// The tree as XML, the form every reader of ours compares against.
std::string xmlOf(const std::string &xmlBody) {
    // The body is inserted as it is, so a case has to bring its own tabs and its closing line
    // break.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           xmlBody + "</plist>\n";
}

TEST(OpenStepPlist, ReadsEveryKindOfValue) {
    // The comparison is by exact text. The bytes 0F BD 7A 00 come out as D716AA==, the octal
    // escapes \101\102 as AB, and the pair \Ud83d\Ude00 as one character of four UTF-8 bytes. A
    // comma may follow the last array element. A key given twice keeps its last value, so k
    // becomes "last".
    struct Case {
        const char *text;
        std::string xml;
    } cases[] = {
        {"bare-word.1/$+:_", xmlOf("<string>bare-word.1/$+:_</string>\n")},
        {"  // a comment\n \"quoted text\" /* and another */ ", xmlOf("<string>quoted text</string>\n")},
        {"'single quoted'", xmlOf("<string>single quoted</string>\n")},
        {R"("tab\there \"q\" \\ \'s\' \101\102 \U00e9 \Ud83d\Ude00 \n")",
         xmlOf("<string>tab\there \"q\" \\ 's' AB \xC3\xA9 \xF0\x9F\x98\x80 \n</string>\n")},
        {"\"Gr\xC3\xBC\xC3\x9F""e\"", xmlOf("<string>Gr\xC3\xBC\xC3\x9F""e</string>\n")},
        {"<0fbd 7a\n00>", xmlOf("<data>\nD716AA==\n</data>\n")},
        {"()", xmlOf("<array/>\n")},
        {"(a, (b, c,), {})", xmlOf("<array>\n\t<string>a</string>\n\t<array>\n\t\t<string>b</string>\n\t\t<string>c</string>\n"
                                   "\t</array>\n\t<dict/>\n</array>\n")},
        {"{ k = v; \"two words\" = (1); k = last; }",
         xmlOf("<dict>\n\t<key>k</key>\n\t<string>last</string>\n\t<key>two words</key>\n\t<array>\n"
               "\t\t<string>1</string>\n\t</array>\n</dict>\n")},
        {"\xEF\xBB\xBF{}", xmlOf("<dict/>\n")},
    };
    for (const auto &c : cases) {
        std::string error;
        // The parser is not told which form the text has; it must recognize this one by itself.
        auto document = plist::Document::parse(c.text, &error);
        ASSERT_TRUE(document) << c.text << ": " << error;
        EXPECT_EQ(document->toXML(), c.xml) << c.text;
    }
}

TEST(OpenStepPlist, RefusesBrokenTextNamingTheLine) {
    struct Case {
        std::string text, error;
    } cases[] = {
        {"", "line 1: expected a value"},
        {"{ a = b }", "line 1: expected ';' after a dictionary value"},
        {"{ a b; }", "line 1: expected '=' after a key"},
        {"{\n a = b;\n", "line 3: a dictionary is not closed"},
        {"(a b)", "line 1: expected ',' or ')' in an array"},
        {"(a,\n\n", "line 3: an array is not closed"},
        {"\"open", "line 1: a quoted text is not closed"},
        {"<0fb>", "line 1: data has an odd number of hex digits"},
        {"<0fzz>", "line 1: data holds a character that is no hex digit"},
        {"\"\\Ud83d alone\"", "line 1: a lone UTF-16 surrogate"},
        {"\"\\Ude00\"", "line 1: a lone UTF-16 surrogate"},
        {"\"\\U12\"", "line 1: \\U needs four hex digits"},
        {"\"cut \\000 here\"", "line 1: a text holds a zero character"},
        {std::string("\"cut ") + '\0' + " here\"", "line 1: a text holds a zero character"},
        {"a b", "line 1: unexpected text after the value"},
        {"{ a = b; } /* open", "line 1: a comment is not closed"},
        {"{ = b; }", "line 1: unexpected character"},
        {std::string(300, '(') + std::string(300, ')'), "line 1: nested too deeply"},
    };
    for (const auto &c : cases) {
        std::string error;
        plist_t root = plist::parseOpenStep(c.text, &error);
        EXPECT_EQ(root, nullptr) << c.text;
        // Reached only when the check above has failed; the caller owns the tree and has to free
        // it.
        if (root) plist_free(root);
        EXPECT_EQ(error, c.error) << c.text;
        // The general entry point must refuse the same text, and it can be called without asking
        // for the error.
        EXPECT_FALSE(plist::Document::parse(c.text)) << c.text;
    }
}

}  // namespace
