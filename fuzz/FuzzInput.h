#pragma once
// What the harnesses share: the input as text, and a private folder for parsers that read
// files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace vdz::fuzz {

inline std::string_view text(const uint8_t *data, size_t size) { return {reinterpret_cast<const char *>(data), size}; }

// A folder of this process's own, made once and removed when the process ends normally; a run
// stopped by a finding leaves it as the finding left it. Never destroyed before that removal.
inline const std::filesystem::path &scratch() {
    static const std::filesystem::path *dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "vdz-fuzz-XXXXXX").string();
        if (!mkdtemp(t.data())) std::abort();
        auto *made = new std::filesystem::path(t);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch(), ec);
        });
        return made;
    }();
    return *dir;
}

// A property that must hold; a harness that sees it broken stops like a crash, so libFuzzer
// keeps the input.
inline void require(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace vdz::fuzz
