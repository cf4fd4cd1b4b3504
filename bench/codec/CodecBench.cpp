// Base64 of the password codec over 1 MiB inputs, beside OpenSSL's block functions on the
// same data in the same run. Compare the pairs' bytes_per_second.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "common/NUVLib/nuvenclib.h"

namespace {

// Kept as int32_t because the codec's lengths and capacities are int32_t; size arithmetic on it is
// widened to size_t or int64_t first.
constexpr int32_t kMiB = 1 << 20;

// Built once on first use. The fixed seed gives the same bytes in every run, and callers fetch the
// reference before their loop, so generation is never timed.
const std::vector<uint8_t> &binaryInput() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(kMiB);
        std::mt19937 rng(42);
        for (auto &b : d) b = static_cast<uint8_t>(rng());
        return d;
    }();
    return data;
}

// 1 MiB of Base64 characters: the encoding of 768 KiB, without padding.
const std::vector<uint8_t> &base64Input() {
    static const std::vector<uint8_t> text = [] {
        const auto &bin = binaryInput();
        // 1048576 / 4 * 3 = 786432 bytes, a multiple of 3, so the encoding is exactly 1048576
        // characters with no '='.
        const int n = kMiB / 4 * 3;
        // The extra byte holds the NUL that EVP_EncodeBlock appends; the resize below drops it
        // again.
        std::vector<uint8_t> t(kMiB + 1);
        const int length = EVP_EncodeBlock(t.data(), bin.data(), n);
        if (length != kMiB) std::abort();
        t.resize(kMiB);
        return t;
    }();
    return text;
}

// Returns void so that a benchmark can record the error and leave its loop in one statement.
void fail(benchmark::State &state, const char *what) { state.SkipWithError(what); }

void BM_NuvBinToB64(benchmark::State &state) {
    const auto &in = binaryInput();
    // 1048576 = 3 * 349525 + 1, so the last byte needs a padded group of its own: 349525 * 4 + 4 =
    // 1398104 characters.
    std::vector<uint8_t> out(static_cast<size_t>(kMiB) / 3 * 4 + 4);
    const auto capacity = static_cast<int32_t>(out.size());
    for (auto _ : state) {
        int32_t length = 0;
        if (NuvBinToB64(in.data(), kMiB, out.data(), &length, capacity) != 0) return fail(state, "NuvBinToB64 failed");
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the output as read, so the writes to it cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kMiB));
}

void BM_OpenSSL_EVP_EncodeBlock(benchmark::State &state) {
    const auto &in = binaryInput();
    std::vector<uint8_t> out(static_cast<size_t>(kMiB) / 3 * 4 + 5);  // and its terminator
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), in.data(), kMiB));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kMiB));
}

void BM_NuvB64ToBin(benchmark::State &state) {
    const auto &in = base64Input();
    // Exactly the 786432 decoded bytes, with no room to spare.
    std::vector<uint8_t> out(static_cast<size_t>(kMiB) / 4 * 3);
    const auto capacity = static_cast<int32_t>(out.size());
    {
        // Checked once, untimed: the result must equal the first 768 KiB of binaryInput(), the
        // part that was encoded. The timed loop then tests the return code alone.
        int32_t length = 0;
        if (NuvB64ToBin(in.data(), kMiB, out.data(), &length, capacity) != 0 || length != capacity ||
            std::memcmp(out.data(), binaryInput().data(), out.size()) != 0)
            return fail(state, "NuvB64ToBin does not restore the input");
    }
    for (auto _ : state) {
        int32_t length = 0;
        if (NuvB64ToBin(in.data(), kMiB, out.data(), &length, capacity) != 0) return fail(state, "NuvB64ToBin failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts Base64 characters read, not bytes produced, so decoding rates compare with each other
    // but not directly with the encoding ones.
    state.SetBytesProcessed(state.iterations() * int64_t(kMiB));
}

void BM_OpenSSL_EVP_DecodeBlock(benchmark::State &state) {
    const auto &in = base64Input();
    std::vector<uint8_t> out(static_cast<size_t>(kMiB) / 4 * 3);
    for (auto _ : state) {
        // Returns the decoded length, or -1 on malformed input, hence the test for a negative
        // value.
        if (EVP_DecodeBlock(out.data(), in.data(), kMiB) < 0) return fail(state, "EVP_DecodeBlock failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kMiB));
}

}  // namespace

BENCHMARK(BM_NuvBinToB64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSSL_EVP_EncodeBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NuvB64ToBin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSSL_EVP_DecodeBlock)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
