// The password byte codec and the text functions over it: decoding with every capacity the
// caller may give, and the escaping pair, in each of the printer's text encodings.
#include <algorithm>
#include <vector>

#include "common/NUVLib/nuvenclib.h"
#include "common/UtilityFunctions.h"
#include "fuzz/FuzzInput.h"

using vdz::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const CFStringEncoding encodings[] = {kCFStringEncodingUTF8,    kCFStringEncodingShiftJIS_X0213,
                                                 kCFStringEncodingISOLatin1, kCFStringEncodingWindowsLatin1,
                                                 kCFStringEncodingASCII,   kCFStringEncodingUTF16LE};
    const CFStringEncoding encoding = encodings[data[0] % 6];
    const uint8_t *in = data + 1;
    const auto n = static_cast<int32_t>(size - 1);

    // Base64 back to bytes: the size asked for is enough, one byte less never overflows.
    int32_t need = 0;
    if (NuvB64ToBin(in, n, nullptr, &need, 0) == 0 && need >= 0) {
        std::vector<uint8_t> out(static_cast<size_t>(need) + 1);
        int32_t got = 0;
        require(NuvB64ToBin(in, n, out.data(), &got, need) == 0 && got <= need);
        if (need > 0) {
            std::vector<uint8_t> small(static_cast<size_t>(need - 1));
            int32_t partial = 0;
            require(NuvB64ToBin(in, n, small.data(), &partial, need - 1) != 0 || partial <= need - 1);
        }
    }
    // Bytes to Base64 and back, and the XOR that is its own inverse.
    int32_t b64 = 0;
    if (NuvBinToB64(in, n, nullptr, &b64, 0) == 0) {
        std::vector<uint8_t> encoded(static_cast<size_t>(b64)), decoded(size);
        int32_t len = 0, back = 0;
        require(NuvBinToB64(in, n, encoded.data(), &len, b64) == 0);
        require(NuvB64ToBin(encoded.data(), len, decoded.data(), &back, static_cast<int32_t>(size)) == 0);
        require(back == n && std::equal(in, in + n, decoded.begin()));
    }
    std::vector<uint8_t> once(size), twice(size);
    int32_t l1 = 0, l2 = 0;
    if (NuvEncrypt(in, n, once.data(), &l1, n) == 0) {
        require(NuvEncrypt(once.data(), l1, twice.data(), &l2, n) == 0);
        require(l2 == n && std::equal(in, in + n, twice.begin()));
    }

    const std::string text(vdz::fuzz::text(in, static_cast<size_t>(n)));
    (void)CreateDecryptedString(text, encoding);
    (void)CopyDecodedString(text, encoding);
    if (auto obscured = CreateEncryptedString(text, encoding)) (void)CreateDecryptedString(obscured, encoding);
    if (auto escaped = CopyEncodedString(text, encoding)) (void)CopyDecodedString(escaped, encoding);
    return 0;
}
