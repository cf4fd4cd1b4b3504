#pragma once
// Shared by the tests: fixture paths, temporary folders, PPDs, child processes.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cups/ppd.h>

namespace vdz::test {

std::filesystem::path sourceDir();
std::filesystem::path buildDir();
std::filesystem::path fixture(const std::string &relative);  // under tests/fixtures

// A fresh folder removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path write(const std::string &relative, const std::string &content) const;

private:
    std::filesystem::path path_;
};

struct PPDCloser {
    void operator()(ppd_file_t *ppd) const;
};
using PPDPtr = std::unique_ptr<ppd_file_t, PPDCloser>;
// Opens a PPD (failing the test when it does not open); marks its defaults when asked.
PPDPtr openPPD(const std::filesystem::path &path, bool markDefaults = true);
PPDPtr openPPDText(const TempDir &dir, const std::string &text, bool markDefaults = true);
// The text of a small valid PPD with the given extra lines at its end.
std::string ppdWith(const std::string &extraLines);

// Sets an environment variable for the scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const std::string &name, const std::optional<std::string> &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

struct ProcessResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out, err;
};
// This process's environment with the given variables set over it, as "NAME=value" texts.
std::vector<std::string> environmentWith(const std::map<std::string, std::string> &extra);

// Runs a program without a shell, with the given extra environment, standard input closed.
ProcessResult run(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env = {});

// Everything the function writes to standard error while it runs.
std::string captureStderr(const std::function<void()> &work);

}  // namespace vdz::test
