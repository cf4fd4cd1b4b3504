#include "common/NUVLib/nuvenclib.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifndef NUV_KEY
#error "NUV_KEY (the codec key, 4 ASCII letters) is given by the build"
#endif

namespace {

constexpr bool isKeyLetters(const char (&key)[5]) {
    for (int i = 0; i < 4; ++i) {
        char c = key[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return key[4] == '\0';
}
static_assert(sizeof(NUV_KEY) == 5 && isKeyLetters(NUV_KEY), "NUV_KEY must be exactly 4 ASCII letters");

// The password is restored downstream with this same key, byte i with key byte i mod 4.
constexpr uint8_t nuvkey[4] = {uint8_t(NUV_KEY[0]), uint8_t(NUV_KEY[1]), uint8_t(NUV_KEY[2]), uint8_t(NUV_KEY[3])};

}  // namespace

extern "C" {

constexpr char B64CHR[64] = {
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
    'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 'a', 'b', 'c', 'd', 'e', 'f',
    'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v',
    'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '/',
};

constexpr uint8_t B64TBL[128] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3E, 0xFF, 0xFF, 0xFF, 0x3F,
    0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
    0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

}  // extern "C"

namespace {

constexpr bool tableMatchesAlphabet() {
    for (int i = 0; i < 128; ++i) {
        int expected = 0xFF;
        for (int k = 0; k < 64; ++k)
            if (B64CHR[k] == i) expected = k;
        if (B64TBL[i] != expected) return false;
    }
    return true;
}
static_assert(tableMatchesAlphabet(), "B64TBL must be the inverse of B64CHR");

// B64TBL widened to every byte: codes of 0x80 and above lie outside the alphabet like any
// other such character, so one lookup serves the whole input without a range test.
constexpr std::array<uint8_t, 256> kValue = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = i < 128 ? B64TBL[i] : 0xFF;
    return t;
}();

constexpr std::array<bool, 256> kSpace = [] {
    std::array<bool, 256> t{};
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[static_cast<uint8_t>(c)] = true;
    return t;
}();

// Two alphabet characters for each 12 bits: half the lookups and stores of one per 6 bits.
constexpr std::array<uint16_t, 4096> kPair = [] {
    std::array<uint16_t, 4096> t{};
    for (int i = 0; i < 4096; ++i) {
        // Stored so that copying the two bytes out in memory order gives high character first.
        uint8_t hi = static_cast<uint8_t>(B64CHR[i >> 6]), lo = static_cast<uint8_t>(B64CHR[i & 63]);
        t[i] = static_cast<uint16_t>(std::endian::native == std::endian::little ? (lo << 8 | hi) : (hi << 8 | lo));
    }
    return t;
}();

// kValue placed at the bit position of the first, second, third and fourth character of a
// group, with a flag above the 24 data bits for a character outside the alphabet: one OR of
// four lookups gives a group's 24 bits, or shows that the group needs the general rules.
constexpr uint32_t kOutside = 0x80000000u;
constexpr std::array<std::array<uint32_t, 256>, 4> kPlaced = [] {
    std::array<std::array<uint32_t, 256>, 4> t{};
    for (int place = 0; place < 4; ++place)
        for (int c = 0; c < 256; ++c)
            t[place][c] = kValue[c] > 63 ? kOutside : uint32_t(kValue[c]) << (18 - 6 * place);
    return t;
}();

inline size_t skipSpace(const uint8_t *in, size_t pos, size_t length) {
    while (pos < length && kSpace[in[pos]]) ++pos;
    return pos;
}

}  // namespace

extern "C" {

int32_t NuvEncrypt(const uint8_t *input, int32_t inputLength, uint8_t *output, int32_t *outputLength,
                   int32_t capacity) {
    if (!input || !output || !outputLength) return -1;
    if (inputLength <= 0 || capacity <= 0) return -2;

    const int32_t groups = inputLength / 4;
    const int32_t fitting = capacity / 4;
    const int32_t written = groups <= fitting ? groups : fitting;
    uint32_t key;
    std::memcpy(&key, nuvkey, 4);
    for (int32_t g = 0; g < written; ++g) {
        uint32_t word;
        std::memcpy(&word, input + 4 * g, 4);
        word ^= key;
        std::memcpy(output + 4 * g, &word, 4);
    }
    *outputLength = 4 * written;
    if (written < groups) return -3;  // the whole groups before stay written

    const int32_t rest = inputLength % 4;
    if (rest == 0) return 0;
    if (capacity - *outputLength < rest) return -3;
    for (int32_t i = 0; i < rest; ++i) output[*outputLength + i] = input[*outputLength + i] ^ nuvkey[i];
    *outputLength += rest;
    return 0;
}

int32_t NuvBinToB64(const uint8_t *input, int32_t inputLength, uint8_t *output, int32_t *outputLength,
                    int32_t capacity) {
    if (!input || (!output && capacity != 0) || !outputLength) return -1;
    if (inputLength <= 0 || capacity < 0) return -2;
    // Beyond this input length the encoded size no longer fits the 32-bit out-length.
    const int64_t needed64 = int64_t(inputLength) / 3 * 4 + (inputLength % 3 ? 4 : 0);
    if (needed64 > INT32_MAX) return -2;
    const int32_t needed = static_cast<int32_t>(needed64);
    if (capacity == 0 || capacity < needed) {
        *outputLength = needed;
        return -3;
    }

    const size_t triples = static_cast<size_t>(inputLength) / 3;
    const uint8_t *s = input;
    uint8_t *d = output;
    for (size_t i = 0; i < triples; ++i, s += 3, d += 4) {
        const uint32_t v = uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
        std::memcpy(d, &kPair[v >> 12], 2);
        std::memcpy(d + 2, &kPair[v & 0xFFF], 2);
    }
    switch (inputLength % 3) {
    case 1:
        d[0] = B64CHR[s[0] >> 2];
        d[1] = B64CHR[(s[0] & 0x03) << 4];
        d[2] = '=';
        d[3] = '=';
        break;
    case 2:
        d[0] = B64CHR[s[0] >> 2];
        d[1] = B64CHR[(s[0] & 0x03) << 4 | s[1] >> 4];
        d[2] = B64CHR[(s[1] & 0x0F) << 2];
        d[3] = '=';
        break;
    default: break;
    }
    *outputLength = needed;
    return 0;
}

int32_t NuvB64ToBin(const uint8_t *input, int32_t inputLength, uint8_t *output, int32_t *outputLength,
                    int32_t capacity) {
    if (!input || (!output && capacity != 0) || !outputLength) return -1;
    if (inputLength < 1 || capacity < 0 || inputLength % 4 != 0) return -2;

    // Only the padding of a well-formed last group (at most two "=") shortens the needed size.
    // Counting a longer run of "=" would report less room than the decoder can fill (and a
    // negative size for an input of nothing but "="), since a "=" in the first or second place
    // of a group is decoded like any character outside the alphabet.
    int32_t padding = 0;
    while (padding < 2 && padding < inputLength && input[inputLength - 1 - padding] == '=') ++padding;
    const int32_t needed = inputLength / 4 * 3 - padding;
    if (capacity == 0 || capacity < needed) {
        *outputLength = needed;
        return -3;
    }
    // From here on the decoder writes at most `needed` bytes: every group but a final one
    // takes four characters for three bytes, and a final group of the padded form writes
    // no more than its padding leaves.

    const size_t length = static_cast<size_t>(inputLength);
    const uint8_t *in = input;
    size_t pos = 0;
    size_t w = 0;
    for (;;) {
        // The usual run: groups of four alphabet characters in a row. White space, NUL, "=" and
        // every other character outside the alphabet carry the flag and end the run.
        while (length - pos >= 4) {
            const uint32_t bits = kPlaced[0][in[pos]] | kPlaced[1][in[pos + 1]] | kPlaced[2][in[pos + 2]] |
                                  kPlaced[3][in[pos + 3]];
            if (bits & kOutside) break;
            output[w] = static_cast<uint8_t>(bits >> 16);
            output[w + 1] = static_cast<uint8_t>(bits >> 8);
            output[w + 2] = static_cast<uint8_t>(bits);
            w += 3;
            pos += 4;
        }

        // Any other group, character by character: white space before and between the
        // characters, a NUL or the end of the input ending the decoding, "=" in the third or
        // fourth place ending it, and everything else taken at its table value.
        pos = skipSpace(in, pos, length);
        if (pos >= length) break;
        const uint8_t c0 = in[pos++];
        auto take = [&](uint8_t &c) {
            pos = skipSpace(in, pos, length);
            if (pos >= length || in[pos] == 0) return false;
            c = in[pos++];
            return true;
        };
        uint8_t c1, c2, c3;
        if (!take(c1) || !take(c2)) break;
        const uint32_t v0 = kValue[c0], v1 = kValue[c1], v2 = kValue[c2];
        output[w++] = static_cast<uint8_t>(v0 << 2 | v1 >> 4);
        if (c2 == '=' || !take(c3)) break;
        output[w++] = static_cast<uint8_t>(v1 << 4 | v2 >> 2);
        if (c3 == '=') break;
        output[w++] = static_cast<uint8_t>(v2 << 6 | kValue[c3]);
    }
    *outputLength = static_cast<int32_t>(w);
    return 0;
}

}  // extern "C"
