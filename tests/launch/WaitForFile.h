#pragma once
// Waiting for what a started program writes: its files appear some time after the start.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace vdz::test {

// The file's text once it exists; nothing if it has not appeared after a minute, which only a
// program that never ran explains.
inline std::optional<std::string> waitForFile(const std::filesystem::path &file) {
    for (int i = 0; i < 6000; ++i) {
        std::ifstream in(file);
        if (in) {
            std::ostringstream s;
            s << in.rdbuf();
            return s.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

}  // namespace vdz::test
