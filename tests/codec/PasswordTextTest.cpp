// Obscuring and restoring the device password as text, in the printer's text encodings.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "common/UtilityFunctions.h"

namespace {

// Obscures passwords and restores them: the UTF-8 text becomes bytes in a chosen encoding, which
// are XORed with a key and written as Base64. The expected form comes from obscured(), which knows
// nothing of encodings; a test hands it the bytes the conversion should produce, so conversion and
// masking are checked together. Most decryption tests take their input from CreateEncryptedString,
// so a failure there can come from either function. Failures are expected as an empty optional.
const std::string kKey = VDZ_CONFIGURED_NUV_KEY;

// The obscured form worked out independently: XOR with the configured key, then OpenSSL's
// Base64.
std::string obscured(const std::string &bytes) {
    std::string x(bytes);
    // Only the first four characters of the key are used, over and over: byte 4 meets kKey[0]
    // again.
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<char>(x[i] ^ kKey[i % 4]);
    // EVP_EncodeBlock writes four characters for each started group of three bytes, then a NUL.
    // For 4 bytes the size is 4 / 3 * 4 + 5 = 9: eight characters and the NUL. The returned count
    // leaves the NUL out, so it does not get into the string.
    std::vector<unsigned char> out(x.size() / 3 * 4 + 5);
    int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char *>(x.data()), static_cast<int>(x.size()));
    return std::string(out.begin(), out.begin() + n);
}

struct PrinterEncoding {
    const char *name;
    CFStringEncoding encoding;
};
const PrinterEncoding kPrinterEncodings[] = {
    {"UTF8", kCFStringEncodingUTF8},
    {"ShiftJIS_X0213", kCFStringEncodingShiftJIS_X0213},
    {"ISOLatin1", kCFStringEncodingISOLatin1},
    {"WindowsLatin1", kCFStringEncodingWindowsLatin1},
};

TEST(CreateEncryptedString, DialogPasswordHasTheSameFormInEveryPrinterEncoding) {
    for (const auto &e : kPrinterEncodings) {
        EXPECT_EQ(CreateEncryptedString(std::string("1234"), e.encoding), obscured("1234")) << e.name;
        EXPECT_EQ(CreateEncryptedString(std::string("0"), e.encoding), obscured("0")) << e.name;
    }
}

// The text is UTF-8 whatever the encoding is. bytesObscured holds the plain bytes expected after
// conversion, which the test still passes through obscured().
struct EncryptCase {
    const char *name;
    std::optional<std::string> text;
    CFStringEncoding encoding;
    std::optional<std::string> bytesObscured;  // nothing: no result
};

// GoogleTest finds this overload through the namespace of its argument; without it a failing case
// would be printed as raw bytes.
void PrintTo(const EncryptCase &c, std::ostream *os) { *os << c.name; }

class CreateEncryptedStringCases : public testing::TestWithParam<EncryptCase> {};

TEST_P(CreateEncryptedStringCases, Result) {
    const auto &c = GetParam();
    testing::internal::CaptureStderr();
    const auto result = CreateEncryptedString(c.text, c.encoding);
    // Ends the capture before an assertion can leave the test, since GoogleTest allows only one
    // capture of standard error at a time.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (c.bytesObscured) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, obscured(*c.bytesObscured));
    } else {
        EXPECT_EQ(result, std::nullopt);
    }
}

std::string repeat(const std::string &s, size_t n) {
    std::string r;
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

// The limit counts converted bytes, not input bytes: 94 kanji are 282 bytes of UTF-8 but 188 in
// Shift_JIS and pass, while 95 make 190 and fail. Conversion keeps what precedes the first
// character it cannot convert, and gives no result if nothing does. Literals are split where a hex
// escape would swallow the digits after it, and the UTF-16 string states its length because it
// contains zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, CreateEncryptedStringCases,
    testing::Values(
        EncryptCase{"Missing", std::nullopt, kCFStringEncodingUTF8, std::nullopt},
        EncryptCase{"Empty", std::string(), kCFStringEncodingUTF8, std::nullopt},
        EncryptCase{"UTF8", std::string("p\xC3\xA9"), kCFStringEncodingUTF8, std::string("p\xC3\xA9")},
        EncryptCase{"Latin1", std::string("p\xC3\xA9"), kCFStringEncodingISOLatin1, std::string("p\xE9")},
        EncryptCase{"WindowsLatin1_Euro", std::string("\xE2\x82\xAC" "1"), kCFStringEncodingWindowsLatin1, std::string("\x80" "1")},
        EncryptCase{"ShiftJIS", std::string("\xE6\x97\xA5\xE6\x9C\xAC"), kCFStringEncodingShiftJIS_X0213, std::string("\x93\xFA\x96\x7B")},
        // A kana and its combining mark are one code of JIS X 0213.
        EncryptCase{"ShiftJIS_CombinedKana", std::string("\xE3\x81\x8B\xE3\x82\x9A"), kCFStringEncodingShiftJIS_X0213, std::string("\x82\xF5")},
        EncryptCase{"ASCII", std::string("12"), kCFStringEncodingASCII, std::string("12")},
        EncryptCase{"UTF16LE", std::string("12"), kCFStringEncodingUTF16LE, std::string("1\0" "2\0", 4)},
        EncryptCase{"FirstCharacterNotRepresentable", std::string("\xC3\xA9" "12"), kCFStringEncodingASCII, std::nullopt},
        EncryptCase{"StopsAtTheFirstNotRepresentable", std::string("12\xE2\x82\xAC" "34"), kCFStringEncodingISOLatin1, std::string("12")},
        EncryptCase{"StopsAtEmojiInShiftJIS", std::string("12\xF0\x9F\x98\x80" "3"), kCFStringEncodingShiftJIS_X0213, std::string("12")},
        EncryptCase{"StopsAtInvalidUTF8", std::string("12\xFF" "34"), kCFStringEncodingUTF8, std::string("12")},
        EncryptCase{"UnknownEncoding", std::string("1234"), 0x1234, std::nullopt},
        EncryptCase{"Bytes189", repeat("7", 189), kCFStringEncodingASCII, repeat("7", 189)},
        EncryptCase{"Bytes190", repeat("7", 190), kCFStringEncodingASCII, std::nullopt},
        EncryptCase{"Bytes188_DoubleByteCharacters", repeat("\xE6\x97\xA5", 94), kCFStringEncodingShiftJIS_X0213, repeat("\x93\xFA", 94)},
        EncryptCase{"Bytes190_DoubleByteCharacters", repeat("\xE6\x97\xA5", 95), kCFStringEncodingShiftJIS_X0213, std::nullopt},
        EncryptCase{"Bytes256", repeat("7", 256), kCFStringEncodingUTF8, std::nullopt},
        EncryptCase{"LongerThanTheBuffer", repeat("7", 1000), kCFStringEncodingUTF8, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// Base64 makes 4 characters of 3 bytes: 189 / 3 * 4 = 252. One byte more would start a 64th group
// and need 256 characters, and gives no result. A single byte is padded to 4.
TEST(CreateEncryptedString, LengthsAtTheLimit) {
    EXPECT_EQ(CreateEncryptedString(repeat("5", 189), kCFStringEncodingUTF8)->size(), 252u);
    EXPECT_EQ(CreateEncryptedString(repeat("5", 1), kCFStringEncodingUTF8)->size(), 4u);
    EXPECT_FALSE(CreateEncryptedString(repeat("5", 190), kCFStringEncodingUTF8));
}

TEST(CreateDecryptedString, RestoresWhatWasObscuredInEachPrinterEncoding) {
    struct Sample {
        CFStringEncoding encoding;
        std::string text;
    };
    std::vector<Sample> samples;
    for (const auto &e : kPrinterEncodings)
        for (const char *t : {"1234", "0", "9999", "a,b/c'd"}) samples.push_back({e.encoding, t});
    samples.push_back({kCFStringEncodingUTF8, "\xE3\x83\x91\xE3\x82\xB9\xE2\x82\xAC\xF0\x9F\x98\x80"});
    // The kana and its combining mark share one two-byte code and must come back as two code
    // points. The last kana ends in the byte 0x5C, which must not be taken for a backslash.
    samples.push_back({kCFStringEncodingShiftJIS_X0213, "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\x8B\xE3\x82\x9A\xE3\x82\xBD"});
    samples.push_back({kCFStringEncodingISOLatin1, "Gr\xC3\xBC\xC3\x9F" "e \xC3\xBF"});
    samples.push_back({kCFStringEncodingWindowsLatin1, "\xE2\x82\xAC\xE2\x80\x9A\xC6\x92 \xC3\xA9"});
    for (const auto &e : kPrinterEncodings) samples.push_back({e.encoding, repeat("8", 189)});
    samples.push_back({kCFStringEncodingASCII, "4321"});
    // Six bytes, three of them zero, so decoding must not stop at a zero byte.
    samples.push_back({kCFStringEncodingUTF16LE, "12\xC3\xA9"});

    for (const auto &s : samples) {
        const auto hidden = CreateEncryptedString(s.text, s.encoding);
        ASSERT_TRUE(hidden.has_value()) << s.text;
        EXPECT_NE(*hidden, s.text);
        EXPECT_EQ(CreateDecryptedString(hidden, s.encoding), s.text) << std::hex << s.encoding;
    }
}

TEST(CreateDecryptedString, TextCutAtAnUnrepresentableCharacterComesBackCut) {
    const auto hidden = CreateEncryptedString(std::string("12\xE2\x82\xAC" "34"), kCFStringEncodingISOLatin1);
    EXPECT_EQ(CreateDecryptedString(hidden, kCFStringEncodingISOLatin1), "12");
}

TEST(CreateDecryptedString, ReadsOnlyUpToTheFirstCharacterThatIsNotASCII) {
    const auto hidden = CreateEncryptedString(std::string("1234"), kCFStringEncodingUTF8);
    ASSERT_TRUE(hidden);
    // The eight characters made from 1234 stay whole and the added text is ignored. Skipping only
    // the é would let AAAA in as further data.
    EXPECT_EQ(CreateDecryptedString(*hidden + "\xC3\xA9" "AAAA", kCFStringEncodingUTF8), "1234");
}

TEST(CreateDecryptedString, BytesNotValidInTheEncodingGiveNothing) {
    const auto hidden = CreateEncryptedString(std::string("\xC3\xA9"), kCFStringEncodingISOLatin1);  // one byte 0xE9
    ASSERT_TRUE(hidden);
    EXPECT_EQ(CreateDecryptedString(hidden, kCFStringEncodingISOLatin1), "\xC3\xA9");
    // The lone 0xE9 opens a UTF-8 sequence that never continues, lies above the 7-bit range of
    // ASCII, and is only half a unit of UTF-16.
    EXPECT_EQ(CreateDecryptedString(hidden, kCFStringEncodingUTF8), std::nullopt);
    EXPECT_EQ(CreateDecryptedString(hidden, kCFStringEncodingASCII), std::nullopt);
    EXPECT_EQ(CreateDecryptedString(hidden, kCFStringEncodingUTF16LE), std::nullopt);  // odd length
}

struct DecryptFailure {
    const char *name;
    std::optional<std::string> text;
    CFStringEncoding encoding;
};

void PrintTo(const DecryptFailure &c, std::ostream *os) { *os << c.name; }

class CreateDecryptedStringFailures : public testing::TestWithParam<DecryptFailure> {};

TEST_P(CreateDecryptedStringFailures, GiveNothingWithoutMessage) {
    const auto &c = GetParam();
    testing::internal::CaptureStderr();
    EXPECT_EQ(CreateDecryptedString(c.text, c.encoding), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// QUJD alone would be valid Base64, but reading ends at the é before it. The texts with spaces
// hold no complete group, so they yield no bytes. The last text is well-formed, which leaves the
// encoding as the reason for its failure.
INSTANTIATE_TEST_SUITE_P(
    Table, CreateDecryptedStringFailures,
    testing::Values(DecryptFailure{"Missing", std::nullopt, kCFStringEncodingUTF8},
                    DecryptFailure{"Empty", std::string(), kCFStringEncodingUTF8},
                    DecryptFailure{"FirstCharacterNotASCII", std::string("\xC3\xA9QUJD"), kCFStringEncodingUTF8},
                    DecryptFailure{"LengthNotAMultipleOfFour", std::string("QUJDRA="), kCFStringEncodingUTF8},
                    DecryptFailure{"NothingDecoded", std::string("    "), kCFStringEncodingUTF8},
                    DecryptFailure{"NothingDecoded_IncompleteGroup", std::string("QU  "), kCFStringEncodingUTF8},
                    DecryptFailure{"UnknownEncoding", std::string("ekNFRg=="), 0x1234}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
