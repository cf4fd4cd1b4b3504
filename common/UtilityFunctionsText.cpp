// The password text functions over the byte codec, and the escaping pair of text values.
#include <cstdio>
#include <string_view>

#include "common/NUVLib/nuvenclib.h"
#include "common/UtilityFunctions.h"

namespace {

using vdz::text::Charset;

// A converted text is held in 256 bytes: a longer password is cut there, a longer value is not
// escaped.
constexpr size_t kConvertedCapacity = 256;

// The output of one codec step: at most 255 bytes of XOR-ed password or Base64 characters.
struct CodecBuffer {
    static constexpr int32_t kCapacity = 255;
    uint8_t bytes[kCapacity];
    int32_t length = 0;

    // Runs one byte function into this buffer; false for any status but success.
    bool fill(int32_t (*function)(const uint8_t *, int32_t, uint8_t *, int32_t *, int32_t), const uint8_t *input,
              size_t inputLength) {
        return function(input, static_cast<int32_t>(inputLength), bytes, &length, kCapacity) == 0;
    }
    std::string_view view() const { return {reinterpret_cast<const char *>(bytes), static_cast<size_t>(length)}; }
};

// An escaped text stops growing once it holds this many characters. The last item may begin
// one character below the limit and add five ("/-128"), and snprintf adds a terminator.
constexpr size_t kEscapedLimit = 1023;
constexpr size_t kEscapedCapacity = kEscapedLimit + 4 + 1;

bool isEscapeTrigger(uint8_t byte) { return byte == ',' || byte == '\'' || byte == '\\' || byte == '/'; }

bool isCSpace(uint8_t byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

// The number at the start of an item read as strtol reads it (leading white space, a sign,
// digits; saturating at the range of a 64-bit long), then made a byte: above 255 gives 255,
// anything else its low 8 bits.
uint8_t itemByte(std::string_view item) {
    size_t k = 0;
    while (k < item.size() && isCSpace(static_cast<uint8_t>(item[k]))) ++k;
    bool negative = false;
    if (k < item.size() && (item[k] == '+' || item[k] == '-')) negative = item[k++] == '-';
    constexpr uint64_t kSaturated = uint64_t(1) << 63;
    uint64_t magnitude = 0;
    for (; k < item.size() && item[k] >= '0' && item[k] <= '9'; ++k) {
        const auto digit = static_cast<uint64_t>(item[k] - '0');
        if (magnitude > (kSaturated - digit) / 10) {
            magnitude = kSaturated;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return magnitude > 255 ? 255 : static_cast<uint8_t>(magnitude);
    return static_cast<uint8_t>(0 - magnitude);  // two's complement low byte, LONG_MIN gives 0
}

}  // namespace

std::optional<std::string> CreateEncryptedString(const std::optional<std::string> &text, CFStringEncoding encoding) {
    if (!text) return std::nullopt;
    const auto charset = CharsetForEncoding(encoding);
    if (!charset) return std::nullopt;

    uint8_t bytes[kConvertedCapacity];
    const size_t converted = vdz::text::encodePrefix(*text, *charset, bytes, sizeof bytes);
    if (converted == 0) return std::nullopt;

    CodecBuffer obscured, encoded;
    if (!obscured.fill(NuvEncrypt, bytes, converted) || !encoded.fill(NuvBinToB64, obscured.bytes, obscured.length))
        return std::nullopt;
    // Base64 characters are ASCII, which is already valid program text.
    return std::string(encoded.view());
}

std::optional<std::string> CreateDecryptedString(const std::optional<std::string> &text, CFStringEncoding encoding) {
    if (!text) return std::nullopt;
    const auto charset = CharsetForEncoding(encoding);
    if (!charset) return std::nullopt;

    uint8_t characters[kConvertedCapacity] = {};
    const size_t converted = vdz::text::encodePrefix(*text, Charset::ASCII, characters, sizeof characters);
    if (converted == 0) return std::nullopt;

    CodecBuffer decoded, restored;
    if (!decoded.fill(NuvB64ToBin, characters, converted) || !restored.fill(NuvEncrypt, decoded.bytes, decoded.length))
        return std::nullopt;
    return vdz::text::decode(restored.view(), *charset);
}

std::optional<std::string> CopyEncodedString(const std::optional<std::string> &text, CFStringEncoding encoding) {
    if (!text) return std::nullopt;
    const auto charset = CharsetForEncoding(encoding);
    std::optional<std::string> bytes;
    if (charset) bytes = vdz::text::encodeStrict(*text, *charset);
    // Room for 255 bytes and the terminator of the C string the value is kept as.
    if (!bytes || bytes->size() >= kConvertedCapacity) {
        std::fputs("CopyEncodedString : CFStringGetCString failed.\n", stderr);
        return std::nullopt;
    }

    bool needsEscaping = false;
    for (char b : *bytes) needsEscaping = needsEscaping || isEscapeTrigger(static_cast<uint8_t>(b));
    if (!needsEscaping) return text;

    char escaped[kEscapedCapacity];
    size_t length = 0;
    for (char b : *bytes) {
        const int value = static_cast<signed char>(b);  // bytes of 0x80 and above read as negative
        const int written = std::snprintf(escaped + length, sizeof escaped - length, "/%d", value);
        length += static_cast<size_t>(written);
        if (length >= kEscapedLimit) break;  // the remaining bytes are dropped
    }
    // The escaped form is made of "/", "-" and digits: the same characters whatever the
    // encoding of the value, so they are the text itself rather than bytes to re-read.
    return std::string(escaped, length);
}

std::optional<std::string> CopyDecodedString(const std::optional<std::string> &text, CFStringEncoding encoding) {
    if (!text) {
        std::fputs("CopyDecodedString : an argument is NULL.\n", stderr);
        return std::nullopt;
    }
    if (text->empty() || text->front() != '/') return text;

    const auto charset = CharsetForEncoding(encoding);
    std::optional<std::string> converted;
    if (charset) converted = vdz::text::encodeStrict(*text, *charset);
    if (!converted || converted->size() >= kConvertedCapacity) {
        std::fputs("CopyDecodedString : CFStringGetCString failed.\n", stderr);
        return std::nullopt;
    }
    const std::string_view bytes(*converted);
    if (bytes.size() == 1) return text;  // "/" alone holds no item

    // Items run from one "/" to the next; a "/" at the very end starts none. The value ends at
    // its first 0 byte, whether an item reads 0 or holds no number at all.
    uint8_t decoded[kConvertedCapacity];
    size_t count = 0;
    for (size_t start = 1; start < bytes.size();) {
        size_t end = bytes.find('/', start);
        if (end == std::string_view::npos) end = bytes.size();
        const uint8_t byte = itemByte(bytes.substr(start, end - start));
        if (byte == 0) break;
        decoded[count++] = byte;
        start = end + 1;
    }
    return vdz::text::decode(std::string_view(reinterpret_cast<const char *>(decoded), count), *charset);
}
