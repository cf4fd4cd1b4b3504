// The text conversions of the platform layer, run through glibc iconv for real.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/TextEncoding.h"

namespace {

using vdz::text::Charset;

// One row for BothWays: text and bytes must convert into each other exactly, so a character that
// shares its byte code with another does not belong here.
struct Conversion {
    const char *name;
    Charset charset;
    std::string text;   // UTF-8
    std::string bytes;  // in the character set
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of a dump
// of the struct's bytes.
void PrintTo(const Conversion &c, std::ostream *os) { *os << c.name; }

class BothWays : public testing::TestWithParam<Conversion> {};

TEST_P(BothWays, StrictPrefixAndDecode) {
    const auto &c = GetParam();
    EXPECT_EQ(vdz::text::encodeStrict(c.text, c.charset), c.bytes);
    // Eight bytes more than needed, filled with 0xEE, so that a byte written behind the result
    // shows up. Even the empty row has a byte at index 0 to look at.
    std::vector<uint8_t> out(c.bytes.size() + 8, 0xEE);
    ASSERT_EQ(vdz::text::encodePrefix(c.text, c.charset, out.data(), out.size()), c.bytes.size());
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.bytes.size())), c.bytes);
    EXPECT_EQ(out[c.bytes.size()], 0xEE) << "no terminator, nothing beyond the bytes";
    EXPECT_EQ(vdz::text::decode(c.bytes, c.charset), c.text);
}

// The names become part of the test names, so they must be unique. Texts with a NUL inside need an
// explicit length, since a plain literal would end there. A literal is split where a hex escape is
// followed by a letter such as e, which would otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, BothWays,
    testing::Values(
        Conversion{"UTF8", Charset::UTF8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        Conversion{"UTF8_Empty", Charset::UTF8, "", ""},
        Conversion{"UTF8_Nul", Charset::UTF8, std::string("a\0b", 3), std::string("a\0b", 3)},
        Conversion{"ShiftJIS_Kanji", Charset::ShiftJIS_X0213, "\xE6\x97\xA5\xE6\x9C\xAC", "\x93\xFA\x96\x7B"},
        Conversion{"ShiftJIS_TrailByteIsBackslashCode", Charset::ShiftJIS_X0213, "\xE3\x82\xBD", "\x83\x5C"},
        Conversion{"ShiftJIS_HalfWidthKana", Charset::ShiftJIS_X0213, "\xEF\xBD\xB1", "\xB1"},
        Conversion{"ShiftJIS_PlaneTwo", Charset::ShiftJIS_X0213, "\xF0\xA0\x80\x8B", "\x87\xA0"},
        Conversion{"ShiftJIS_Euro", Charset::ShiftJIS_X0213, "\xE2\x82\xAC", "\x85\x40"},
        Conversion{"ShiftJIS_KanaWithCombiningMark", Charset::ShiftJIS_X0213, "\xE3\x81\x8B\xE3\x82\x9A", "\x82\xF5"},
        Conversion{"ShiftJIS_Digits", Charset::ShiftJIS_X0213, "1234", "1234"},
        Conversion{"Latin1", Charset::Latin1, "Gr\xC3\xBC\xC3\x9F" "e \xC3\xBF", "Gr\xFC\xDF" "e \xFF"},
        Conversion{"Latin1_C1Control", Charset::Latin1, "\xC2\x80", "\x80"},
        Conversion{"Windows1252", Charset::Windows1252, "\xE2\x82\xAC\xE2\x80\x9A\xC5\x93\xC3\xA9", "\x80\x82\x9C\xE9"},
        Conversion{"ASCII", Charset::ASCII, "Hello, 1234!", "Hello, 1234!"},
        Conversion{"UTF16LE", Charset::UTF16LE, "A\xC3\xA9", std::string("A\0\xE9\0", 4)},
        Conversion{"UTF16LE_SurrogatePair", Charset::UTF16LE, "\xF0\x9D\x84\x9E", "\x34\xD8\x1E\xDD"}),
    [](const auto &info) { return std::string(info.param.name); });

// One row for StopsOrFails. The text may hold a valid character that the set lacks or bytes that
// are not valid UTF-8, and both must end the same way.
struct NotRepresentable {
    const char *name;
    Charset charset;
    std::string text;
    std::string prefix;  // the bytes before the first character that cannot be represented
};

void PrintTo(const NotRepresentable &c, std::ostream *os) { *os << c.name; }

class StopsOrFails : public testing::TestWithParam<NotRepresentable> {};

// The two encoders treat the same failure differently: encodeStrict gives up the whole text, while
// encodePrefix keeps what came before. For ab, an accented letter and cd in ASCII, the first gives
// nothing and the second gives ab, with cd left out.
TEST_P(StopsOrFails, PrefixStopsAndStrictFails) {
    const auto &c = GetParam();
    EXPECT_EQ(vdz::text::encodeStrict(c.text, c.charset), std::nullopt);
    // 64 bytes is more than any row needs, so a short result comes from the character and not from
    // a full buffer.
    std::vector<uint8_t> out(64, 0xEE);
    const size_t n = vdz::text::encodePrefix(c.text, c.charset, out.data(), out.size());
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), c.prefix);
    EXPECT_EQ(out[n], 0xEE);
}

// ShiftJIS_CombiningMarkAlone is the counterpart of ShiftJIS_KanaWithCombiningMark above: the same
// mark converts behind its kana and fails behind a digit. UTF8_Invalid shows that the input is
// checked even from UTF-8 to UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, StopsOrFails,
    testing::Values(
        NotRepresentable{"ASCII_Accent", Charset::ASCII, "ab\xC3\xA9" "cd", "ab"},
        NotRepresentable{"ASCII_First", Charset::ASCII, "\xC3\xA9" "cd", ""},
        NotRepresentable{"Latin1_Euro", Charset::Latin1, "1\xE2\x82\xAC" "2", "1"},
        NotRepresentable{"Windows1252_LatinExtended", Charset::Windows1252, "x\xC4\x80y", "x"},
        NotRepresentable{"ShiftJIS_Emoji", Charset::ShiftJIS_X0213, "\xE6\x97\xA5\xF0\x9F\x98\x80", "\x93\xFA"},
        NotRepresentable{"ShiftJIS_CombiningMarkAlone", Charset::ShiftJIS_X0213, "1\xE3\x82\x9A", "1"},
        // The kana before the failing character is held back by the converter and still comes out.
        NotRepresentable{"ShiftJIS_KanaBeforeEmoji", Charset::ShiftJIS_X0213, "\xE3\x81\x8B\xF0\x9F\x98\x80", "\x82\xA9"},
        NotRepresentable{"UTF8_Invalid", Charset::UTF8, "ab\xFF" "cd", "ab"},
        NotRepresentable{"Latin1_InvalidInput", Charset::Latin1, "ab\xC3", "ab"},
        NotRepresentable{"UTF16LE_EncodedSurrogate", Charset::UTF16LE, "a\xED\xA0\x80", std::string("a\0", 2)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EncodePrefix, StopsBeforeACharacterWhoseBytesDoNotFit) {
    struct Case {
        Charset charset;
        std::string text;
        size_t capacity;
        std::string bytes;
    };
    // In UTF-16LE the letter a takes 2 bytes and the surrogate pair after it 4, so 5 bytes of room
    // give only the first 2 and not half a pair. The kana followed by 1 needs 3 bytes, so 2 bytes
    // of room hold just the kana.
    const Case cases[] = {
        {Charset::UTF8, "a\xC3\xA9", 2, "a"},
        {Charset::UTF8, "a\xC3\xA9", 3, "a\xC3\xA9"},
        {Charset::ShiftJIS_X0213, "1\xE6\x97\xA5", 2, "1"},
        {Charset::ShiftJIS_X0213, "1\xE3\x81\x8B", 2, "1"},  // a held-back kana that does not fit
        {Charset::ShiftJIS_X0213, "\xE3\x81\x8B" "1", 2, "\x82\xA9"},
        {Charset::UTF16LE, "a\xF0\x9D\x84\x9E", 5, std::string("a\0", 2)},
        {Charset::ASCII, "abcdef", 4, "abcd"},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> out(c.capacity + 4, 0xEE);
        const size_t n = vdz::text::encodePrefix(c.text, c.charset, out.data(), c.capacity);
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), c.bytes) << c.text;
        // Starts at the capacity, not at n: the unused room between them is not checked, while the
        // four bytes behind it must stay filler.
        for (size_t i = c.capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written beyond the capacity";
    }
}

TEST(EncodePrefix, NoBufferOrNoRoomGivesNothing) {
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(vdz::text::encodePrefix("abc", Charset::ASCII, nullptr, 4), 0u);
    EXPECT_EQ(vdz::text::encodePrefix("abc", Charset::ASCII, out, 0), 0u);
    EXPECT_EQ(vdz::text::encodePrefix("", Charset::ASCII, out, 4), 0u);
    EXPECT_EQ(out[0], 0xEE);
}

struct InvalidBytes {
    const char *name;
    Charset charset;
    std::string bytes;
};

void PrintTo(const InvalidBytes &c, std::ostream *os) { *os << c.name; }

class DecodeRejects : public testing::TestWithParam<InvalidBytes> {};

// One bad sequence voids the whole result, even where a valid a stands in front of it; no partial
// text comes back.
TEST_P(DecodeRejects, Nothing) { EXPECT_EQ(vdz::text::decode(GetParam().bytes, GetParam().charset), std::nullopt); }

// Some rows lie just past a limit: F4 90 80 80 would be 0x110000, one above the last code point,
// and C0 AF would be 0x2F in two bytes where one is enough. In UTF-16LE three bytes are a unit and
// a half.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeRejects,
    testing::Values(InvalidBytes{"UTF8_Truncated", Charset::UTF8, "a\xE2\x82"},
                    InvalidBytes{"UTF8_Overlong", Charset::UTF8, "\xC0\xAF"},
                    InvalidBytes{"UTF8_Surrogate", Charset::UTF8, "\xED\xA0\x80"},
                    InvalidBytes{"UTF8_BeyondUnicode", Charset::UTF8, "\xF4\x90\x80\x80"},
                    InvalidBytes{"ASCII_HighByte", Charset::ASCII, "a\x80"},
                    InvalidBytes{"Windows1252_Unassigned", Charset::Windows1252, "a\x81"},
                    InvalidBytes{"ShiftJIS_LeadByteAlone", Charset::ShiftJIS_X0213, "a\x93"},
                    InvalidBytes{"ShiftJIS_BadTrailByte", Charset::ShiftJIS_X0213, "\x93\x20"},
                    InvalidBytes{"UTF16LE_OddLength", Charset::UTF16LE, std::string("a\0b", 3)},
                    InvalidBytes{"UTF16LE_LoneSurrogate", Charset::UTF16LE, std::string("\x00\xD8" "a\0", 4)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Decode, EveryLatin1ByteIsACharacter) {
    std::string all;
    // Covers 1 to 255 and leaves out the zero byte. The round trip also shows that no two of them
    // decode to the same character.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const auto text = vdz::text::decode(all, Charset::Latin1);
    ASSERT_TRUE(text);
    EXPECT_EQ(vdz::text::encodeStrict(*text, Charset::Latin1), all);
}

// JIS X 0201 puts the yen sign where ASCII has the backslash: both are written as 0x5C, and
// 0x5C reads back as the yen sign.
TEST(Decode, ShiftJISBackslashCodeReadsAsYen) {
    // This is why the backslash has no Shift JIS row in BothWays: its byte would decode to a
    // different text.
    EXPECT_EQ(vdz::text::encodeStrict("\\", Charset::ShiftJIS_X0213), "\x5C");
    EXPECT_EQ(vdz::text::encodeStrict("\xC2\xA5", Charset::ShiftJIS_X0213), "\x5C");
    EXPECT_EQ(vdz::text::decode("\x5C", Charset::ShiftJIS_X0213), "\xC2\xA5");
}

TEST(Validity, UTF8Sequences) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // The rows stand at the edges of the encoding. EF BF BF and F4 8F BF BF are the last code
    // points of three and four bytes. C1 BF, E0 9F BF and F0 8F BF BF would spell 0x7F, 0x7FF and
    // 0xFFFF with one byte more than needed, and ED BF BF would be the surrogate U+DFFF. NUL is
    // valid here, though writeUTF16LEField refuses it.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9", true},
        {"\xEF\xBF\xBF", true},
        {"\xF4\x8F\xBF\xBF", true},
        {std::string("\0", 1), true},
        {"\x80", false},
        {"\xC3", false},
        {"\xC1\xBF", false},
        {"\xE0\x9F\xBF", false},
        {"\xED\xBF\xBF", false},
        {"\xF0\x8F\xBF\xBF", false},
        {"\xF4\x90\x80\x80", false},
        {"\xF8\x88\x80\x80\x80", false},
        {"\xC3\x28", false},
    };
    for (const auto &c : cases) EXPECT_EQ(vdz::text::isValidUTF8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(UTF16, ConversionsAndLength) {
    EXPECT_EQ(vdz::text::utf8ToUtf16("a\xC3\xA9\xF0\x9F\x98\x80"), std::u16string(u"a\u00E9\U0001F600"));
    EXPECT_EQ(vdz::text::utf16ToUtf8(u"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(vdz::text::utf8ToUtf16("\xFF"), std::nullopt);
    EXPECT_EQ(vdz::text::utf16ToUtf8(std::u16string(1, char16_t(0xD800))), std::nullopt);
    EXPECT_EQ(vdz::text::utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), std::nullopt);
    // One unit each for the first two characters and two for U+1F600 make 4, from 7 bytes of
    // UTF-8.
    EXPECT_EQ(vdz::text::utf16Length("a\xC3\xA9\xF0\x9F\x98\x80"), 4u);
    EXPECT_EQ(vdz::text::utf16Length(""), 0u);
    EXPECT_EQ(vdz::text::utf16Length("\xE2\x82"), std::nullopt);
}

// Fields of 8 bytes: three units of text and the NUL unit.
TEST(UTF16Field, WritesAndReadsBackOrRefusesWithAnEmptyField) {
    struct Case {
        std::string utf8;
        vdz::text::FieldStatus status;
        std::vector<uint8_t> bytes;  // the field as written
    };
    using vdz::text::FieldStatus;
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D and lower ten bits 0x200 give the
    // units 0xD83D and 0xDE00, stored low byte first. After a they fill all three units; after ab
    // they would take the place of the NUL unit. A NUL inside the text is refused, since reading
    // back would stop at it.
    const std::vector<Case> cases = {
        {"", FieldStatus::Ok, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"abc", FieldStatus::Ok, {'a', 0, 'b', 0, 'c', 0, 0, 0}},
        {"\xC3\xA9\xE2\x82\xAC", FieldStatus::Ok, {0xE9, 0, 0xAC, 0x20, 0, 0, 0, 0}},      // é €
        {"a\xF0\x9F\x98\x80", FieldStatus::Ok, {'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}},   // a U+1F600
        {"abcd", FieldStatus::TooLong, std::vector<uint8_t>(8, 0)},
        {"ab\xF0\x9F\x98\x80", FieldStatus::TooLong, std::vector<uint8_t>(8, 0)},  // the pair does not fit
        {std::string("a\0b", 3), FieldStatus::Invalid, std::vector<uint8_t>(8, 0)},
        {"a\xFF", FieldStatus::Invalid, std::vector<uint8_t>(8, 0)},
        {"abcdef\xC3", FieldStatus::Invalid, std::vector<uint8_t>(8, 0)},  // invalid beats too long
        {"\xED\xA0\x80", FieldStatus::Invalid, std::vector<uint8_t>(8, 0)},  // an encoded surrogate
    };
    for (const auto &c : cases) {
        // The filler is not zero, so comparing all 8 bytes proves that the rest of the field is
        // zeroed after a short text and the whole field after a refusal.
        std::vector<uint8_t> field(8, 0xAA);
        EXPECT_EQ(vdz::text::writeUTF16LEField(c.utf8, field.data(), field.size()), c.status)
            << testing::PrintToString(c.utf8);
        EXPECT_EQ(field, c.bytes) << testing::PrintToString(c.utf8);
        if (c.status != FieldStatus::Ok) continue;
        std::string back = "stale";
        EXPECT_EQ(vdz::text::readUTF16LEField(field.data(), field.size(), back), FieldStatus::Ok);
        EXPECT_EQ(back, c.utf8);
    }
}

// Texts longer than a few units, ASCII and not, in fields of every length around them.
TEST(UTF16Field, LongTextsReadBackInFieldsOfEverySize) {
    const std::string texts[] = {"Note for entry 12345: call before sending large documents.",
                                 "Schr\xC3\xB6" "der, J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x98\x80 and more ASCII after it"};
    for (const auto &text : texts) {
        size_t units = *vdz::text::utf16Length(text);
        // Six sizes, all even. The first text has 58 units: 116 bytes hold them but not the NUL
        // unit and must be refused, while 118 to 126 must work.
        for (size_t size = 2 * units; size <= 2 * units + 10; size += 2) {
            std::vector<uint8_t> field(size);
            auto status = vdz::text::writeUTF16LEField(text, field.data(), size);
            ASSERT_EQ(status, size >= 2 * units + 2 ? vdz::text::FieldStatus::Ok : vdz::text::FieldStatus::TooLong) << size;
            if (status != vdz::text::FieldStatus::Ok) continue;
            std::string back;
            EXPECT_EQ(vdz::text::readUTF16LEField(field.data(), size, back), vdz::text::FieldStatus::Ok);
            EXPECT_EQ(back, text) << size;
        }
        // The same units without their NUL unit: the field has no end.
        std::vector<uint8_t> full(2 * units + 2);
        vdz::text::writeUTF16LEField(text, full.data(), full.size());
        std::string back = "stale";
        // The NUL unit is really there, right behind the size passed in, so a reader that looked
        // past its field would succeed here and fail the test.
        EXPECT_EQ(vdz::text::readUTF16LEField(full.data(), 2 * units, back), vdz::text::FieldStatus::TooLong);
        EXPECT_EQ(back, "");
    }
}

TEST(UTF16Field, ReadRefusesFieldsWithoutEndOrWithUnpairedSurrogates) {
    using vdz::text::FieldStatus;
    struct Case {
        std::vector<uint8_t> bytes;
        FieldStatus status;
    };
    // A missing end outranks broken surrogates: without a NUL unit the answer is TooLong, whereas
    // the writer above puts Invalid first. Only the units before the NUL are judged.
    const std::vector<Case> cases = {
        {{'a', 0, 'b', 0, 'c', 0, 'd', 0}, FieldStatus::TooLong},
        {{0x3D, 0xD8, 'a', 0, 0, 0, 0, 0}, FieldStatus::Invalid},  // a lead without its trail
        {{'a', 0, 0x3D, 0xD8, 0, 0, 0, 0}, FieldStatus::Invalid},  // a lead at the end
        {{0x00, 0xDE, 0, 0, 0, 0, 0, 0}, FieldStatus::Invalid},    // a trail alone
        {{0x00, 0xDE, 0x3D, 0xD8, 0, 0, 0, 0}, FieldStatus::Invalid},  // a pair the wrong way round
        {{'x', 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, FieldStatus::Ok},  // bytes after the NUL unit do not count
        {{0x00, 0xDE, 'a', 0, 'b', 0, 'c', 0}, FieldStatus::TooLong},  // no end: too long before invalid
        {{'a', 0, 'b', 0, 'c', 0, 0x3D, 0xD8}, FieldStatus::TooLong},
    };
    for (const auto &c : cases) {
        std::string text = "stale";
        EXPECT_EQ(vdz::text::readUTF16LEField(c.bytes.data(), c.bytes.size(), text), c.status)
            << testing::PrintToString(c.bytes);
        // A single row is Ok and its text is x; a refusal must clear the old content.
        EXPECT_EQ(text, c.status == FieldStatus::Ok ? "x" : "");
    }
}

}  // namespace
