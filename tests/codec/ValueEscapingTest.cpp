// The escaping pair: values written as "/" and the decimal of each byte, and read back.
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "common/UtilityFunctions.h"

namespace {

// Runs CopyEncodedString and CopyDecodedString through a table each, then one after the other.
// Encoding converts the UTF-8 text to the chosen encoding and, if a byte is a comma, apostrophe,
// backslash or slash, writes the bytes as numbered items; otherwise it returns the input itself.
// Decoding takes a leading slash as the mark of escaped text and hands back text such as abc
// unchanged. As the slash is itself a trigger, the two forms do not collide. Standard error is
// compared along with the result, because some failures print a message and others are silent.
const char kEncodedFailed[] = "CopyEncodedString : CFStringGetCString failed.\n";
const char kDecodedMissing[] = "CopyDecodedString : an argument is NULL.\n";
const char kDecodedFailed[] = "CopyDecodedString : CFStringGetCString failed.\n";

std::string repeat(const std::string &s, size_t n) {
    std::string r;
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

// An empty result and a missing one are different outcomes: decoding "//" gives empty text, while
// a failed conversion gives no value. An empty err demands silence.
struct Case {
    const char *name;
    std::optional<std::string> text;
    CFStringEncoding encoding;
    std::optional<std::string> result;
    std::string err;  // everything written to standard error
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

using Function = std::optional<std::string> (*)(const std::optional<std::string> &, CFStringEncoding);

// Both functions have the same signature, so one check serves both tables. The message is compared
// in full, so extra output fails a case even when its result is right.
void expectCase(Function function, const Case &c) {
    testing::internal::CaptureStderr();
    const auto result = function(c.text, c.encoding);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(result, c.result);
}

// GoogleTest builds the test names from this, so the names within a table must be unique and use
// only letters, digits and underscores.
std::string name(const testing::TestParamInfo<Case> &info) { return info.param.name; }

class CopyEncodedStringCases : public testing::TestWithParam<Case> {};
TEST_P(CopyEncodedStringCases, ResultAndMessage) { expectCase(CopyEncodedString, GetParam()); }

const std::string kEuro = "\xE2\x82\xAC";  // 0x80 in Windows Latin 1

// Bytes are written as signed numbers: 0xC3 is 195 and becomes 195 - 256 = -61. The converted text
// may have at most 255 bytes, even when nothing needs escaping; é counts as two in UTF-8 and as
// one in Latin 1. Items are then added while the output is shorter than 1023 characters. One comma
// and 204 euro signs make 3 + 204 * 5 = 1023 and end it, while four commas and 202 euro signs make
// 1022 and let in one more item, for 1027.
INSTANTIATE_TEST_SUITE_P(
    Table, CopyEncodedStringCases,
    testing::Values(
        Case{"Missing_NoMessage", std::nullopt, kCFStringEncodingUTF8, std::nullopt, ""},
        Case{"Comma", std::string("a,b"), kCFStringEncodingUTF8, std::string("/97/44/98"), ""},
        Case{"NothingToEscape_InputItself", std::string("abc"), kCFStringEncodingUTF8, std::string("abc"), ""},
        Case{"Empty_InputItself", std::string(), kCFStringEncodingUTF8, std::string(), ""},
        Case{"Apostrophe", std::string("it's"), kCFStringEncodingUTF8, std::string("/105/116/39/115"), ""},
        Case{"Backslash", std::string("a\\b"), kCFStringEncodingUTF8, std::string("/97/92/98"), ""},
        Case{"Slash", std::string("a/b"), kCFStringEncodingUTF8, std::string("/97/47/98"), ""},
        Case{"HighBytesAreSigned", std::string(",\xC3\xA9"), kCFStringEncodingUTF8, std::string("/44/-61/-87"), ""},
        Case{"HighByteInLatin1", std::string("\xC3\x83,"), kCFStringEncodingISOLatin1, std::string("/-61/44"), ""},
        Case{"HighByteAlone_InputItself", std::string("\xC3\x83"), kCFStringEncodingISOLatin1, std::string("\xC3\x83"), ""},
        // The second byte of this Shift_JIS character is 0x5C, the code of the backslash.
        Case{"TrailingByteCounts", std::string("\xE3\x82\xBD"), kCFStringEncodingShiftJIS_X0213, std::string("/-125/92"), ""},
        Case{"NoTriggerInShiftJIS", std::string("\xE6\x97\xA5\xE6\x9C\xAC"), kCFStringEncodingShiftJIS_X0213, std::string("\xE6\x97\xA5\xE6\x9C\xAC"), ""},
        Case{"ASCII", std::string(","), kCFStringEncodingASCII, std::string("/44"), ""},
        Case{"UTF16LE_EveryByte", std::string("a,b"), kCFStringEncodingUTF16LE, std::string("/97/0/44/0/98/0"), ""},
        Case{"NotRepresentable", std::string("\xC3\xA9,"), kCFStringEncodingASCII, std::nullopt, kEncodedFailed},
        Case{"NotRepresentableInLatin1", std::string(kEuro + ","), kCFStringEncodingISOLatin1, std::nullopt, kEncodedFailed},
        Case{"NotValidUTF8", std::string("\xFF,"), kCFStringEncodingUTF8, std::nullopt, kEncodedFailed},
        Case{"UnknownEncoding", std::string("a,b"), 0x1234, std::nullopt, kEncodedFailed},
        Case{"Bytes255", repeat("/", 255), kCFStringEncodingUTF8, repeat("/47", 255), ""},
        Case{"Bytes256", repeat("/", 256), kCFStringEncodingUTF8, std::nullopt, kEncodedFailed},
        Case{"Bytes256_NothingToEscape", repeat("a", 256), kCFStringEncodingUTF8, std::nullopt, kEncodedFailed},
        Case{"Bytes256_TwoPerCharacter", repeat("\xC3\xA9", 128), kCFStringEncodingUTF8, std::nullopt, kEncodedFailed},
        Case{"Bytes128_OnePerCharacter", "," + repeat("\xC3\xA9", 127), kCFStringEncodingISOLatin1, "/44" + repeat("/-23", 127), ""},
        // 1023 characters reached exactly: the last 50 bytes are dropped.
        Case{"LimitReachedExactly", "," + repeat(kEuro, 254), kCFStringEncodingWindowsLatin1, "/44" + repeat("/-128", 204), ""},
        // 1022 characters, then one more item of five: an item is never cut.
        Case{"LimitPassedByOneItem", ",,,," + repeat(kEuro, 205), kCFStringEncodingWindowsLatin1, repeat("/44", 4) + repeat("/-128", 203), ""},
        Case{"JustBelowTheLimit", "," + repeat(kEuro, 203), kCFStringEncodingWindowsLatin1, "/44" + repeat("/-128", 203), ""}),
    name);

// 255 slashes give 255 * 3 = 765 characters, so the input limit comes first there. Even at four
// characters an item 255 bytes make only 1020, so reaching 1023 takes five-character items such as
// /-128.
TEST(CopyEncodedString, LimitedFormsHaveTheirLengths) {
    EXPECT_EQ(CopyEncodedString("," + repeat(kEuro, 254), kCFStringEncodingWindowsLatin1)->size(), 1023u);
    EXPECT_EQ(CopyEncodedString(",,,," + repeat(kEuro, 205), kCFStringEncodingWindowsLatin1)->size(), 1027u);
    EXPECT_EQ(CopyEncodedString(repeat("/", 255), kCFStringEncodingUTF8)->size(), 765u);
}

// Input that has 256 characters or cannot be converted to the encoding fails with a message.
// Decoded bytes that are not valid in the encoding, such as 200 in ASCII, fail silently.
class CopyDecodedStringCases : public testing::TestWithParam<Case> {};
TEST_P(CopyDecodedStringCases, ResultAndMessage) { expectCase(CopyDecodedString, GetParam()); }

// What the Latin 1 cases expect for -1 and for values above 255, which are held at 255.
const std::string kLatinSmallYDiaeresis = "\xC3\xBF";  // the byte 0xFF in Latin 1

// An item is read much as strtol reads a number: leading space and a sign are accepted, text after
// the digits is ignored, and no digits mean 0. Values above 255 become 255, but negative ones keep
// their low eight bits: -191 + 256 = 65 is A, and -256 gives 0. A zero byte ends the text, so
// /65/0/66 yields only A. The lowest 64-bit number has zero low bits too, so a hugely negative
// item cuts the text while a huge positive one gives 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Table, CopyDecodedStringCases,
    testing::Values(
        Case{"Missing", std::nullopt, kCFStringEncodingUTF8, std::nullopt, kDecodedMissing},
        Case{"Escaped", std::string("/97/44/98"), kCFStringEncodingUTF8, std::string("a,b"), ""},
        Case{"AboveTheByteRange", std::string("/300"), kCFStringEncodingISOLatin1, kLatinSmallYDiaeresis, ""},
        Case{"AboveTheByteRange_NotUTF8", std::string("/300"), kCFStringEncodingUTF8, std::nullopt, ""},
        Case{"JustAboveTheByteRange", std::string("/256"), kCFStringEncodingISOLatin1, kLatinSmallYDiaeresis, ""},
        Case{"Negative", std::string("/-61"), kCFStringEncodingISOLatin1, std::string("\xC3\x83"), ""},
        Case{"NegativeAlone_NotUTF8", std::string("/-61"), kCFStringEncodingUTF8, std::nullopt, ""},
        Case{"NegativePair", std::string("/-61/-87"), kCFStringEncodingUTF8, std::string("\xC3\xA9"), ""},
        Case{"MinusOne", std::string("/-1"), kCFStringEncodingISOLatin1, kLatinSmallYDiaeresis, ""},
        Case{"LowBitsOfANegative", std::string("/-191"), kCFStringEncodingUTF8, std::string("A"), ""},
        Case{"NegativeToZero_Cuts", std::string("/-256/65"), kCFStringEncodingUTF8, std::string(), ""},
        Case{"TrailingSlash", std::string("/65/"), kCFStringEncodingUTF8, std::string("A"), ""},
        Case{"EmptyItemCuts", std::string("/65//66"), kCFStringEncodingUTF8, std::string("A"), ""},
        Case{"ZeroCuts", std::string("/65/0/66"), kCFStringEncodingUTF8, std::string("A"), ""},
        Case{"NoDigits", std::string("/abc"), kCFStringEncodingUTF8, std::string(), ""},
        Case{"SpaceSignAndTrailingText", std::string("/ +65x/\t-191/ 66 67"), kCFStringEncodingUTF8, std::string("AAB"), ""},
        Case{"SignWithoutDigits", std::string("/-/65"), kCFStringEncodingUTF8, std::string(), ""},
        Case{"Huge", std::string("/99999999999999999999999"), kCFStringEncodingISOLatin1, kLatinSmallYDiaeresis, ""},
        Case{"HugeNegative_Saturates", std::string("/-99999999999999999999999/65"), kCFStringEncodingUTF8, std::string(), ""},
        Case{"LongestNegative", std::string("/-9223372036854775807"), kCFStringEncodingUTF8, std::string("\x01"), ""},
        Case{"LongMinimum", std::string("/-9223372036854775808/65"), kCFStringEncodingUTF8, std::string(), ""},
        Case{"NotEscaped_InputItself", std::string("abc"), kCFStringEncodingUTF8, std::string("abc"), ""},
        Case{"NotEscapedAfterSpace_InputItself", std::string(" /65"), kCFStringEncodingUTF8, std::string(" /65"), ""},
        Case{"Empty_InputItself", std::string(), kCFStringEncodingUTF8, std::string(), ""},
        Case{"SlashAlone", std::string("/"), kCFStringEncodingUTF8, std::string("/"), ""},
        Case{"TwoSlashes", std::string("//"), kCFStringEncodingUTF8, std::string(), ""},
        Case{"ShiftJIS", std::string("/-125/92"), kCFStringEncodingShiftJIS_X0213, std::string("\xE3\x82\xBD"), ""},
        Case{"NotValidInASCII", std::string("/65/200"), kCFStringEncodingASCII, std::nullopt, ""},
        Case{"ASCII", std::string("/65/66"), kCFStringEncodingASCII, std::string("AB"), ""},
        Case{"Characters255", "/65" + repeat(" ", 252), kCFStringEncodingUTF8, std::string("A"), ""},
        Case{"Characters256", "/65" + repeat(" ", 253), kCFStringEncodingUTF8, std::nullopt, kDecodedFailed},
        Case{"Characters1026", "/44" + repeat("/-128", 204) + "/-1", kCFStringEncodingWindowsLatin1, std::nullopt, kDecodedFailed},
        Case{"NotRepresentable", std::string("/65\xC3\xA9"), kCFStringEncodingASCII, std::nullopt, kDecodedFailed},
        Case{"NotValidUTF8", std::string("/65\xFF"), kCFStringEncodingUTF8, std::nullopt, kDecodedFailed},
        Case{"UnknownEncoding", std::string("/65"), 0x1234, std::nullopt, kDecodedFailed}),
    name);

// Decoding gives back every text whose escaped form fits 255 characters, in each of the
// encodings in which the escape characters are single bytes.
TEST(ValueEscaping, DecodingUndoesEncoding) {
    struct Sample {
        CFStringEncoding encoding;
        std::string text;
    };
    // UTF-16 has no sample here: its escaped form contains /0 items, at which decoding cuts the
    // text. The sample without a trigger passes through both functions unchanged.
    const Sample samples[] = {
        {kCFStringEncodingUTF8, "a,b"},
        {kCFStringEncodingUTF8, "it's/\\ok"},
        {kCFStringEncodingUTF8, ",\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {kCFStringEncodingUTF8, "plain"},
        {kCFStringEncodingUTF8, repeat("a,", 41)},  // 82 bytes, 246 characters escaped
        {kCFStringEncodingShiftJIS_X0213, "\xE3\x82\xBD\xE6\x97\xA5"},
        {kCFStringEncodingShiftJIS_X0213, "x/y"},
        {kCFStringEncodingISOLatin1, "Gr\xC3\xBC\xC3\x9F" "e, \xC3\xBF"},
        {kCFStringEncodingWindowsLatin1, kEuro + "'s"},
        {kCFStringEncodingASCII, "C:/dir,file"},
    };
    for (const auto &s : samples) {
        const auto escaped = CopyEncodedString(s.text, s.encoding);
        ASSERT_TRUE(escaped) << s.text;
        // Encoding can produce over 1000 characters but decoding reads at most 255. This guards
        // the samples themselves, as a longer one would fail for its length alone.
        ASSERT_LE(escaped->size(), 255u) << s.text;
        testing::internal::CaptureStderr();
        EXPECT_EQ(CopyDecodedString(escaped, s.encoding), s.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// 85 commas would make 255 characters and still come back; the 86th makes 258. Encoding succeeds
// all the same, so the loss shows only when the text is decoded.
TEST(ValueEscaping, EscapedFormLongerThan255CharactersDoesNotComeBack) {
    const auto escaped = CopyEncodedString(repeat(",", 86), kCFStringEncodingUTF8);  // 258 characters
    ASSERT_TRUE(escaped);
    ASSERT_EQ(escaped->size(), 258u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(CopyDecodedString(escaped, kCFStringEncodingUTF8), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kDecodedFailed);
}

}  // namespace
