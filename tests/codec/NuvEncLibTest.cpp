// The password byte codec: statuses, out-lengths, size queries, the decoder's white space and
// padding rules, and that no call writes beyond its capacity or reads beyond its input.
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "common/NUVLib/nuvenclib.h"

namespace {

using ByteFunction = int32_t (*)(const uint8_t *, int32_t, uint8_t *, int32_t *, int32_t);

// Tests three functions of one signature, NuvEncrypt, NuvBinToB64 and NuvB64ToBin, through a
// shared harness. call runs a function on an exactly sized input and a guard-filled output and
// returns an Outcome; written then hands out the expected bytes and fails if anything after them
// changed. On top of that stand tables of single cases, comparisons with OpenSSL, and a second
// decoder, referenceDecode, that is run against NuvB64ToBin on exhaustive and random input.
constexpr uint8_t kGuard = 0xA5;
// Put into the out-length before a call. No length is negative, so finding this value afterwards
// proves that the function left the out-length alone.
constexpr int32_t kUntouched = -12345;
constexpr size_t kGuardBytes = 16;
// Set by the build. Expectations are worked out from it where possible, so the tests hold for
// another four-letter key; only the fixed vectors depend on one key and are skipped otherwise.
const std::string kKey = VDZ_CONFIGURED_NUV_KEY;

// Copies by iterators, so NUL bytes inside a test string are kept.
std::vector<uint8_t> bytesOf(const std::string &s) { return {s.begin(), s.end()}; }

struct Outcome {
    int32_t status;
    int32_t outLength;
    std::vector<uint8_t> buffer;  // capacity bytes followed by guard bytes
};

// Runs one byte function over the input held in a block of exactly its length, so that the
// address sanitizer reports any read at or beyond the input length, into an output buffer
// filled with guard bytes beyond the capacity.
Outcome call(ByteFunction function, const std::vector<uint8_t> &input, int32_t inputLength, int32_t capacity,
             bool withOutput = true) {
    // For an empty input this still gives a pointer that is not null, so the zero-length cases
    // reach the length check instead of being answered as a missing pointer.
    auto in = std::make_unique<uint8_t[]>(input.size());
    if (!input.empty()) std::memcpy(in.get(), input.data(), input.size());
    // The whole buffer is filled with the guard, the part within the capacity included, so bytes
    // left unwritten there can be recognised too. A negative capacity leaves just the guard bytes
    // here but is passed on unchanged to the function.
    Outcome o{0, kUntouched, std::vector<uint8_t>(static_cast<size_t>(capacity > 0 ? capacity : 0) + kGuardBytes, kGuard)};
    o.status = function(in.get(), inputLength, withOutput ? o.buffer.data() : nullptr, &o.outLength, capacity);
    return o;
}
// The usual form, with the length taken from the input. With four arguments the type of the last
// one picks the overload: a bool means withOutput, an int32_t means the capacity of the form
// above.
Outcome call(ByteFunction function, const std::vector<uint8_t> &input, int32_t capacity, bool withOutput = true) {
    return call(function, input, static_cast<int32_t>(input.size()), capacity, withOutput);
}

// The written bytes, checking that everything after them is still guard.
std::vector<uint8_t> written(const Outcome &o, size_t count) {
    // Starts at count, not at the capacity, so output longer than reported is caught even where it
    // would have fitted. A count of 0 demands an untouched buffer. The count must not exceed the
    // buffer's size, which is the capacity plus 16.
    for (size_t i = count; i < o.buffer.size(); ++i)
        EXPECT_EQ(o.buffer[i], kGuard) << "byte " << i << " written beyond the expected output";
    return {o.buffer.begin(), o.buffer.begin() + static_cast<std::ptrdiff_t>(count)};
}

// Gives 11, 48, 85 and so on, modulo 256. As 37 is odd, 256 bytes pass before a value repeats, so
// a shifted or repeated group cannot look right by chance.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
    return v;
}

// ---------------------------------------------------------------------------------------------
// NuvEncrypt

TEST(NuvEncrypt, KeyIsTheConfiguredFourLetters) {
    ASSERT_EQ(kKey.size(), 4u);
    for (char c : kKey) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << kKey;
    // XOR of zeros shows the key itself, repeating from byte 4 on.
    auto o = call(NuvEncrypt, std::vector<uint8_t>(10, 0), 10);
    ASSERT_EQ(o.status, 0);
    // Ten bytes take the key twice and then its first two letters, which shows both the repetition
    // and an incomplete last group.
    EXPECT_EQ(written(o, 10), bytesOf(kKey + kKey + kKey.substr(0, 2)));
}

// What the printer driver receives for known passwords, with the key the build uses by default.
TEST(NuvEncrypt, FixedVectorsOfTheDefaultKey) {
    if (kKey != "Kqvr") GTEST_SKIP() << "the vectors are those of the default key Kqvr, the build uses " << kKey;
    struct Case {
        std::vector<uint8_t> password, obscured;
    } cases[] = {
        {bytesOf("1234"), {0x7A, 0x43, 0x45, 0x46}},
        {{0x00, 0xFF, 0x4B, 0x71, 0x76}, {0x4B, 0x8E, 0x3D, 0x03, 0x3D}},  // the fifth byte takes the key's first again
        {bytesOf("J\xc3\xb6rg 9"), {0x01, 0xB2, 0xC0, 0x00, 0x2C, 0x51, 0x4F}},
    };
    for (const auto &c : cases) {
        auto o = call(NuvEncrypt, c.password, static_cast<int32_t>(c.password.size()));
        ASSERT_EQ(o.status, 0);
        // The length has to come from the out-length, since the output may hold zero bytes: the
        // fourth byte of the last vector equals its key byte and becomes 0x00.
        EXPECT_EQ(o.outLength, static_cast<int32_t>(c.obscured.size()));
        EXPECT_EQ(written(o, c.obscured.size()), c.obscured);
    }
}

// One row of the table for NuvEncrypt. Status 0 means done, -2 a length or capacity out of range,
// and -3 an output buffer that is too short. After -3 the out-length is the number of bytes
// written, unlike the Base64 functions, which report the size needed.
struct EncryptCase {
    const char *name;
    int32_t inputLength;
    int32_t capacity;
    int32_t status;
    int32_t outLength;
    size_t bytesWritten;
};

// GoogleTest finds this by its argument type and prints the case's name in place of the raw bytes
// of the struct.
void PrintTo(const EncryptCase &c, std::ostream *os) { *os << c.name; }

class NuvEncryptCases : public testing::TestWithParam<EncryptCase> {};

TEST_P(NuvEncryptCases, StatusOutLengthAndBytes) {
    const auto &c = GetParam();
    // The input is empty for a zero or negative length, while the call below still passes the
    // length itself.
    const auto input = pattern(static_cast<size_t>(c.inputLength > 0 ? c.inputLength : 0));
    auto o = call(NuvEncrypt, input, c.inputLength, c.capacity);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.outLength, c.outLength);
    // What a short buffer takes is the start of what a buffer of the whole length takes.
    std::vector<uint8_t> expected;
    // Skipped when nothing is to be written, which includes the rows with a length of 0 or less,
    // where a call with that length as capacity would itself fail.
    if (c.bytesWritten > 0) {
        auto whole = call(NuvEncrypt, input, c.inputLength, c.inputLength);
        ASSERT_EQ(whole.status, 0);
        expected = written(whole, static_cast<size_t>(c.inputLength));
        expected.resize(c.bytesWritten);
    }
    EXPECT_EQ(written(o, c.bytesWritten), expected);
}

// Output goes out in groups of four bytes, and a group is written whole or not at all. Six into
// five writes one group, and the remaining two bytes do not fit in the one place left, so 4 is
// reported. 256 into 255 stops at 252, 63 groups, with three places unused.
INSTANTIATE_TEST_SUITE_P(
    Table, NuvEncryptCases,
    testing::Values(EncryptCase{"FiveIntoFour_WholeGroupStays", 5, 4, -3, 4, 4},
                    EncryptCase{"FiveIntoFive", 5, 5, 0, 5, 5},
                    EncryptCase{"FiveIntoThree_NothingFits", 5, 3, -3, 0, 0},
                    EncryptCase{"SixIntoFive_RestDoesNotFit", 6, 5, -3, 4, 4},
                    EncryptCase{"NineIntoEight", 9, 8, -3, 8, 8},
                    EncryptCase{"EightIntoEight", 8, 8, 0, 8, 8},
                    EncryptCase{"ThreeIntoThree", 3, 3, 0, 3, 3},
                    EncryptCase{"ThreeIntoTwo", 3, 2, -3, 0, 0},
                    EncryptCase{"OneIntoLargeBuffer", 1, 100, 0, 1, 1},
                    EncryptCase{"TwoHundredFiftySixIntoTwoHundredFiftyFive", 256, 255, -3, 252, 252},
                    EncryptCase{"CapacityZero", 4, 0, -2, kUntouched, 0},
                    EncryptCase{"CapacityNegative", 4, -1, -2, kUntouched, 0},
                    EncryptCase{"LengthZero", 0, 4, -2, kUntouched, 0},
                    EncryptCase{"LengthNegative", -4, 4, -2, kUntouched, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A missing input, output buffer or out-length comes before every other check. Only the two
// Base64 functions take a missing output buffer with capacity 0, as a size query.
TEST(ByteFunctions, MissingPointers) {
    struct Function {
        const char *name;
        ByteFunction function;
        bool sizeQuery;
    };
    const Function functions[] = {{"NuvEncrypt", NuvEncrypt, false},
                                  {"NuvBinToB64", NuvBinToB64, true},
                                  {"NuvB64ToBin", NuvB64ToBin, true}};
    // Valid Base64 text of four characters, so that the input is acceptable to all three functions
    // and the missing pointer is the only thing wrong.
    uint8_t in[4] = {'Z', 'g', '=', '='}, out[8];
    for (const auto &f : functions) {
        int32_t len = kUntouched;
        EXPECT_EQ(f.function(nullptr, 4, out, &len, 8), -1) << f.name;
        EXPECT_EQ(f.function(in, 4, nullptr, &len, 8), -1) << f.name;
        EXPECT_EQ(f.function(in, 4, out, nullptr, 8), -1) << f.name;
        EXPECT_EQ(f.function(in, 4, nullptr, nullptr, 0), -1) << f.name;
        // Length 0 and capacity -1 would both give -2 on their own. Getting -1 proves that the
        // pointers are looked at first.
        EXPECT_EQ(f.function(nullptr, 0, out, &len, -1), -1) << f.name << ": before the length checks";
        EXPECT_EQ(len, kUntouched) << f.name;
        // Must stay after the check of len, because the size query writes the needed size into it.
        EXPECT_EQ(f.function(in, 4, nullptr, &len, 0), f.sizeQuery ? -3 : -1) << f.name;
    }
}

// Holds because both passes start at the key's first letter and XOR undoes itself. Lengths 1 to 40
// cover whole groups as well as last groups of one, two and three bytes.
TEST(NuvEncrypt, IsItsOwnInverse) {
    for (int32_t n = 1; n <= 40; ++n) {
        const auto input = pattern(static_cast<size_t>(n));
        auto once = call(NuvEncrypt, input, n);
        ASSERT_EQ(once.status, 0);
        ASSERT_EQ(once.outLength, n);
        auto twice = call(NuvEncrypt, written(once, static_cast<size_t>(n)), n);
        ASSERT_EQ(twice.status, 0);
        EXPECT_EQ(written(twice, static_cast<size_t>(n)), input) << "length " << n;
    }
}

// ---------------------------------------------------------------------------------------------
// NuvBinToB64

// One call of a Base64 function over a text input: what it answers and writes.
struct CodeCase {
    const char *name;
    std::string input;
    int32_t capacity;
    bool withOutput;
    int32_t status;
    // With status -3 this is the capacity that would have been enough, not a count of written
    // bytes. With -1 and -2 it stays at kUntouched.
    int32_t outLength;
    std::string output;  // what must be written; nothing else may change
};

void PrintTo(const CodeCase &c, std::ostream *os) { *os << c.name; }

// Shared by the encoder's and the decoder's tables. When the expected output is empty, written
// checks the whole buffer, so a refused call must not have stored even a first group.
void expectCase(ByteFunction function, const CodeCase &c) {
    auto o = call(function, bytesOf(c.input), c.capacity, c.withOutput);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.outLength, c.outLength);
    EXPECT_EQ(written(o, c.output.size()), bytesOf(c.output));
}

class NuvBinToB64Cases : public testing::TestWithParam<CodeCase> {};
TEST_P(NuvBinToB64Cases, StatusOutLengthAndCharacters) { expectCase(NuvBinToB64, GetParam()); }

// The output is four characters for each started group of three bytes: "foob" has four bytes and
// needs 8. A capacity of 7 writes nothing at all, unlike NuvEncrypt, and no terminator is added
// when there is a ninth place.
INSTANTIATE_TEST_SUITE_P(
    Table, NuvBinToB64Cases,
    testing::Values(CodeCase{"OneByte_TwoPads", "f", 4, true, 0, 4, "Zg=="},
                    CodeCase{"TwoBytes_OnePad", "fo", 4, true, 0, 4, "Zm8="},
                    CodeCase{"ThreeBytes_NoPad", "foo", 4, true, 0, 4, "Zm9v"},
                    CodeCase{"FourBytes_EightCharacters", "foob", 8, true, 0, 8, "Zm9vYg=="},
                    CodeCase{"FiveBytes", "fooba", 8, true, 0, 8, "Zm9vYmE="},
                    CodeCase{"SixBytes", "foobar", 8, true, 0, 8, "Zm9vYmFy"},
                    CodeCase{"HighBytes_StandardAlphabet", std::string("\x00\xff\xfe\xfb", 4), 8, true, 0, 8, "AP/++w=="},
                    CodeCase{"RoomToSpare_NoTerminator", "foob", 9, true, 0, 8, "Zm9vYg=="},
                    CodeCase{"SizeQuery_NoBuffer", "foob", 0, false, -3, 8, ""},
                    CodeCase{"SizeQuery_WithBuffer", "foob", 0, true, -3, 8, ""},
                    CodeCase{"OneShort_NothingWritten", "foob", 7, true, -3, 8, ""},
                    CodeCase{"NoBufferButCapacity", "foob", 8, false, -1, kUntouched, ""},
                    CodeCase{"LengthZero", "", 8, true, -2, kUntouched, ""},
                    CodeCase{"CapacityNegative", "foob", -1, true, -2, kUntouched, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The needed size of the longest inputs no longer fits the 32-bit out-length; those lengths
// are out of range rather than a wrapped size. Nothing of the input is read for a size query.
TEST(NuvBinToB64, SizeQueryAtTheLimitOfTheOutLength) {
    uint8_t in[1] = {0};
    int32_t len = kUntouched;
    // 1610612733 is 3 * 536870911, so the size is 4 * 536870911 = 2147483644, which still fits.
    // One byte more starts another group and would need 2147483648, one above the largest int32_t.
    // The one-byte input is enough only because a size query does not read it.
    EXPECT_EQ(NuvBinToB64(in, 1610612733, nullptr, &len, 0), -3);
    EXPECT_EQ(len, 2147483644);
    // Reset so that the last check shows that neither of the two refused calls wrote the
    // out-length.
    len = kUntouched;
    EXPECT_EQ(NuvBinToB64(in, 1610612734, nullptr, &len, 0), -2);
    EXPECT_EQ(NuvBinToB64(in, INT32_MAX, nullptr, &len, 0), -2);
    EXPECT_EQ(len, kUntouched);
}

TEST(NuvBinToB64, MatchesOpenSSLForEveryLengthUpTo300) {
    // A fixed seed makes the same inputs come up in each run, so a failing length can be
    // reproduced.
    std::mt19937 rng(4648);
    for (int32_t n = 1; n <= 300; ++n) {
        std::vector<uint8_t> input(static_cast<size_t>(n));
        for (auto &b : input) b = static_cast<uint8_t>(rng());
        // Room for the whole groups, one more group for a rest, and the NUL that EVP_EncodeBlock
        // appends. For n = 4 that is 4 + 5 = 9: eight characters and the NUL.
        std::vector<uint8_t> reference(static_cast<size_t>(n) / 3 * 4 + 5);
        const int referenceLength = EVP_EncodeBlock(reference.data(), input.data(), n);
        auto o = call(NuvBinToB64, input, referenceLength);
        ASSERT_EQ(o.status, 0) << n;
        ASSERT_EQ(o.outLength, referenceLength) << n;
        // The returned length leaves out the NUL, so this cuts it off before the comparison.
        reference.resize(static_cast<size_t>(referenceLength));
        EXPECT_EQ(written(o, reference.size()), reference) << n;
    }
}

// ---------------------------------------------------------------------------------------------
// NuvB64ToBin

class NuvB64ToBinCases : public testing::TestWithParam<CodeCase> {};
TEST_P(NuvB64ToBinCases, StatusOutLengthAndBytes) { expectCase(NuvB64ToBin, GetParam()); }

using namespace std::string_literals;

// The needed size is counted from the text length and the pads at its end, without looking at
// white space, so a decoded length may be smaller: the 12 characters of LineBreakInside ask for 9
// and give 6. A character outside the alphabet is not refused but valued 0xFF. In "*m9v" the first
// byte is therefore 0xFC from the "*" and 2 from the "m", together 0xFE.
INSTANTIATE_TEST_SUITE_P(
    Table, NuvB64ToBinCases,
    testing::Values(
        CodeCase{"Plain", "Zm9vYmFy", 6, true, 0, 6, "foobar"},
        CodeCase{"TwoPads", "Zg==", 1, true, 0, 1, "f"},
        CodeCase{"OnePad", "Zm8=", 2, true, 0, 2, "fo"},
        CodeCase{"PaddedLastGroup", "Zm9vYg==", 4, true, 0, 4, "foob"},
        CodeCase{"RoomToSpare", "Zm9v", 10, true, 0, 3, "foo"},
        CodeCase{"SixCharacters", "Zm9vYm", 6, true, -2, kUntouched, ""},
        CodeCase{"SixCharacters_SizeQuery", "Zm9vYm", 0, false, -2, kUntouched, ""},
        CodeCase{"LengthZero", "", 4, true, -2, kUntouched, ""},
        CodeCase{"CapacityNegative", "Zg==", -1, true, -2, kUntouched, ""},
        CodeCase{"NoBufferButCapacity", "Zg==", 4, false, -1, kUntouched, ""},
        CodeCase{"SizeQuery_TwoPads", "Zg==", 0, false, -3, 1, ""},
        CodeCase{"SizeQuery_WithBuffer", "Zm9vYmFy", 0, true, -3, 6, ""},
        CodeCase{"OneShort_NothingWritten", "Zm8=", 1, true, -3, 2, ""},
        CodeCase{"TwoCharactersTwoSpaces", "Zg  ", 3, true, 0, 0, ""},
        CodeCase{"PaddedGroupThenFullGroup", "Zg==Zm9v", 6, true, 0, 1, "f"},
        CodeCase{"OnePadThenFullGroup", "Zm8=Zm9v", 6, true, 0, 2, "fo"},
        CodeCase{"LineBreakInside", "Zm9v\r\nYmFy  ", 9, true, 0, 6, "foobar"},
        CodeCase{"SpaceEverywhere", " Zm9 v\tYmF\vy", 9, true, 0, 6, "foobar"},
        CodeCase{"OnlySpace", "    \n\n\n\n", 6, true, 0, 0, ""},
        CodeCase{"SpaceAtTheEnd_LastGroupIncomplete", "Zm9vYm  ", 6, true, 0, 3, "foo"},
        CodeCase{"NulAsFourth_OneByte", "Zm8\0"s, 3, true, 0, 1, "f"},
        CodeCase{"NulAsThird_Nothing", "Zm\0\0"s, 3, true, 0, 0, ""},
        CodeCase{"NulAsSecond_NothingForTheGroup", "Zm9vZ\0\0\0"s, 6, true, 0, 3, "foo"},
        CodeCase{"NulAsFirst_ValuedOutsideTheAlphabet", "\0m9v"s, 3, true, 0, 3, "\xFEoo"},
        CodeCase{"HighByte_ValuedOutsideTheAlphabet", "\x80m9v", 3, true, 0, 3, "\xFEoo"},
        CodeCase{"OtherCharacter_ValuedOutsideTheAlphabet", "*m9v", 3, true, 0, 3, "\xFEoo"},
        CodeCase{"PadAsFirst_ValuedOutsideTheAlphabet", "=m9v", 3, true, 0, 3, "\xFEoo"},
        CodeCase{"PadAsSecond_ValuedOutsideTheAlphabet", "Z=9v", 3, true, 0, 3, "o\xFFo"},
        CodeCase{"PadAsThird_EndsAfterOneByte", "Zm=vZm9v", 6, true, 0, 1, "f"},
        CodeCase{"UrlSafeCharacters_NotInTheAlphabet", "-_-_", 3, true, 0, 3, "\xFF\xFF\xFF"},
        CodeCase{"StandardSymbols", "+/+/", 3, true, 0, 3, "\xFB\xFF\xBF"},
        CodeCase{"OnlyPads_SizeQuery", "====", 0, false, -3, 1, ""},
        CodeCase{"OnlyPads", "====", 1, true, 0, 1, "\xFF"},
        // Four "=" at the end: the size counts two of them, which is what the decoder fills.
        CodeCase{"LongPadRun_SizeQuery", "Zm9v====", 0, false, -3, 4, ""},
        CodeCase{"LongPadRun", "Zm9v====", 4, true, 0, 4, "foo\xFF"},
        CodeCase{"LongPadRun_OneShort", "Zm9v====", 3, true, -3, 4, ""},
        CodeCase{"ManyPadGroups", "Zm9v============", 10, true, 0, 4, "foo\xFF"}),
    [](const auto &info) { return std::string(info.param.name); });

// Encoder output has no white space and at most two pads, so here the size query must give exactly
// n, not just an upper bound.
TEST(NuvB64ToBin, UndoesOpenSSLEncoding) {
    std::mt19937 rng(1987);
    for (int32_t n = 1; n <= 300; ++n) {
        std::vector<uint8_t> input(static_cast<size_t>(n));
        for (auto &b : input) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> encoded(static_cast<size_t>(n) / 3 * 4 + 5);
        encoded.resize(static_cast<size_t>(EVP_EncodeBlock(encoded.data(), input.data(), n)));
        auto query = call(NuvB64ToBin, encoded, 0, false);
        ASSERT_EQ(query.status, -3);
        ASSERT_EQ(query.outLength, n);
        auto o = call(NuvB64ToBin, encoded, n);
        ASSERT_EQ(o.status, 0) << n;
        ASSERT_EQ(o.outLength, n);
        EXPECT_EQ(written(o, input.size()), input) << n;
    }
}

// The decoding rules taken one character at a time, as a second reading to compare against.
struct Decoded {
    int32_t status;
    int32_t needed;
    std::vector<uint8_t> bytes;
};

// Written for plain reading rather than speed. It works out the needed size from the text alone
// and then decodes group by group, stopping at the first pad or NUL that ends the data.
Decoded referenceDecode(const std::vector<uint8_t> &in) {
    const size_t n = in.size();
    if (n < 1 || n % 4 != 0) return {-2, 0, {}};
    int32_t pads = 0;
    for (size_t i = n; i > 0 && in[i - 1] == '='; --i) ++pads;
    // Three bytes for four characters, less at most two for pads at the end. "Zm9v====" has four
    // pads and gives 6 - 2 = 4.
    Decoded d{0, static_cast<int32_t>(n / 4 * 3) - std::min(pads, 2), {}};
    auto value = [](uint8_t c) -> uint32_t { return c < 128 ? B64TBL[c] : 0xFF; };
    auto space = [](uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t pos = 0;
    auto skip = [&] {
        while (pos < n && space(in[pos])) ++pos;
    };
    // Skips white space and then takes one character. It fails at the end of the input and at a
    // NUL, so both cut a group short in the same way.
    auto next = [&](uint8_t &c) {
        skip();
        if (pos >= n || in[pos] == 0) return false;
        c = in[pos++];
        return true;
    };
    skip();
    while (pos < n) {
        // The first character is taken without the NUL check of next, so a NUL here is valued like
        // a character outside the alphabet instead of ending the data.
        uint8_t c0 = in[pos++], c1, c2, c3;
        // Fewer than three characters give no byte at all: "Zg  " decodes to nothing, although two
        // characters would carry a whole byte.
        if (!next(c1) || !next(c2)) break;
        d.bytes.push_back(static_cast<uint8_t>(value(c0) << 2 | value(c1) >> 4));
        // A pad in third place ends the decoding whatever follows, so "Zm=vZm9v" gives one byte. A
        // missing fourth character also stops here, before the second byte is stored.
        if (c2 == '=' || !next(c3)) break;
        d.bytes.push_back(static_cast<uint8_t>(value(c1) << 4 | value(c2) >> 2));
        // Moves on to the next group before the loop tests for the end. Without it, a line break
        // between two groups would be taken as the first character of the second one.
        skip();
        if (c3 == '=') break;
        d.bytes.push_back(static_cast<uint8_t>(value(c2) << 6 | value(c3)));
    }
    return d;
}

// The input must be non-empty and a multiple of four long, otherwise the first assertion fails.
// Since the needed size is then at least 1, the query with capacity 0 has to answer -3. A failed
// assertion leaves only this function, so callers look at HasFatalFailure to stop their loops.
void expectLikeReference(const std::vector<uint8_t> &input) {
    const auto ref = referenceDecode(input);
    ASSERT_EQ(ref.status, 0);
    ASSERT_LE(ref.bytes.size(), static_cast<size_t>(ref.needed)) << "the needed size must cover the output";
    auto query = call(NuvB64ToBin, input, 0, false);
    ASSERT_EQ(query.status, -3);
    ASSERT_EQ(query.outLength, ref.needed);
    // Giving exactly the needed capacity puts the guard bytes directly behind it, so a decoder
    // that writes more than it asked for is caught.
    auto o = call(NuvB64ToBin, input, ref.needed);
    ASSERT_EQ(o.status, 0);
    ASSERT_EQ(o.outLength, static_cast<int32_t>(ref.bytes.size()));
    ASSERT_EQ(written(o, ref.bytes.size()), ref.bytes);
}

// Every input of 4 and 8 characters over alphabet characters, "=", white space, NUL and a
// byte of 0x80 or above, with exactly the needed capacity.
TEST(NuvB64ToBin, EveryShortInputDecodesLikeTheRulesWithinTheNeededSize) {
    // One symbol for each kind of character the rules treat differently. Five symbols make 625
    // inputs of length 4 and 390625 of length 8.
    const uint8_t symbols[] = {'Z', '=', ' ', 0, 0xC3};
    for (size_t length : {4u, 8u}) {
        // The positions in symbols, counted up like a number in base five with its lowest digit
        // first.
        std::vector<size_t> digits(length, 0);
        std::vector<uint8_t> input(length);
        for (;;) {
            for (size_t i = 0; i < length; ++i) input[i] = symbols[digits[i]];
            expectLikeReference(input);
            if (HasFatalFailure()) return;
            // Adds one with carry: a digit that reaches 5 returns to 0 and the next one goes up,
            // so 4,0,0,0 becomes 0,1,0,0. When the carry runs past the last digit, all
            // combinations have been used.
            size_t k = 0;
            while (k < length && ++digits[k] == std::size(symbols)) digits[k++] = 0;
            if (k == length) break;
        }
    }
}

TEST(NuvB64ToBin, LongerMixedInputsDecodeLikeTheRules) {
    std::mt19937 rng(20240);
    const std::string pool = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int round = 0; round < 20000; ++round) {
        // A multiple of four from 4 to 96, since other lengths are refused before any decoding.
        const size_t length = 4 * (1 + rng() % 24);
        std::vector<uint8_t> input(length);
        for (auto &c : input) {
            // Out of 100 picks, 80 are alphabet characters, 8 white space, 7 pads, 2 NUL and 3
            // bytes from 0x80 to 0xFF. Pads and NULs are kept rare because they can end the
            // decoding, and the later groups would then go untested.
            const uint32_t pick = rng() % 100;
            c = pick < 80 ? static_cast<uint8_t>(pool[rng() % pool.size()])
                : pick < 88 ? static_cast<uint8_t>(" \t\n\v\f\r"[rng() % 6])
                : pick < 95 ? static_cast<uint8_t>('=')
                : pick < 97 ? static_cast<uint8_t>(0)
                            : static_cast<uint8_t>(0x80 + rng() % 128);
        }
        expectLikeReference(input);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
