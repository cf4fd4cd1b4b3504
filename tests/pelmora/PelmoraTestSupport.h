#pragma once
// Shared by the address-book library's tests: a private home for each test, child processes
// that run in the background (writers, the device), and record helpers.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pelmora/Pelmora.h"
#include "pelmora/core/Entries.h"
#include "pelmora/core/Utf16Field.h"
#include "tests/support/TestSupport.h"

namespace pelmora::test {

std::filesystem::path tool(const std::string &name);  // a program of the build's bin/

// A home, data, config and address book folders and a settings file of one test's own, set in
// the environment while it lives, so that nothing reaches the real home folder.
class PrivateFolders {
public:
    PrivateFolders();
    PrivateFolders(const PrivateFolders &) = delete;
    PrivateFolders &operator=(const PrivateFolders &) = delete;
    std::filesystem::path home() const { return dir_.path() / "home"; }
    std::filesystem::path books() const { return dir_.path() / "books"; }
    std::filesystem::path settings() const { return dir_.path() / "config" / "settings.json"; }
    std::filesystem::path scratch() const { return dir_.path(); }
    // The environment of a child process run with this home.
    std::map<std::string, std::string> env() const;
    // Makes an address book in the folder and answers its path.
    std::string makeBook(const std::string &name, const AddressBook &content = {});

private:
    vdz::test::TempDir dir_;
    std::vector<std::unique_ptr<vdz::test::ScopedEnv>> envs_;
};

// The fixture of the library's tests: each test in its own folders.
class PrivateHome : public ::testing::Test, public PrivateFolders {};

// A program running in the background with its standard output read line by line.
class Background {
public:
    // Standard error goes to `errPath` when one is given.
    Background(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env = {},
               const std::string &errPath = {});
    ~Background();
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;

    pid_t pid() const { return pid_; }
    // The next whole line of standard output, or nothing when the program ended or the time ran out.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Whether it has ended (without waiting).
    bool finished();
    // Sends a signal and waits for the end; answers the wait status.
    int stop(int signal);
    // Waits for the program to end by itself; answers its exit code (-1 after a signal).
    int wait();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    bool reaped_ = false;
    int status_ = 0;
};

// A pelmora-device on 127.0.0.1 serving `book` (none when empty), with the password in a file.
class Device {
public:
    Device(const std::filesystem::path &scratch, const std::string &book, const std::string &password,
           const std::vector<std::string> &extra = {});
    int port() const { return port_; }
    const std::string &fingerprint() const { return fingerprint_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    Background &process() { return *process_; }
    // What it wrote to standard error so far.
    std::string errors() const;

private:
    std::unique_ptr<Background> process_;
    std::filesystem::path errPath_;
    int port_ = 0;
    std::string fingerprint_;
};

// Writes settings naming a device directly, as a set-up would leave them.
void writeSettings(const std::filesystem::path &file, const std::string &host, int port, const std::string &fingerprint,
                   int timeoutMs = 5000);

// A MyFax record as the fax dialog fills it: name, fax number, time; everything else zero.
std::vector<uint8_t> myFaxRecord(const std::u16string &name, const std::u16string &fax, int64_t written = 0);
// The UTF-8 text of a record's field, e.g. fieldText(record.name); "<invalid>" when it has no
// NUL unit.
std::string fieldText(const uint8_t *field, size_t size);
template <size_t N>
std::string fieldText(const uint8_t (&field)[N]) {
    return fieldText(field, N);
}
// The little-endian numbers of a record's fields: an id or count, the time written, and the
// index-th of the 16-bit units of a field (a group's member ids).
uint16_t u16Of(const uint8_t (&field)[2]);
int64_t i64Of(const uint8_t (&field)[8]);
template <size_t N>
uint16_t unitAt(const uint8_t (&field)[N], size_t index) {
    return index < N / 2 ? static_cast<uint16_t>(field[2 * index] | field[2 * index + 1] << 8) : 0;
}
// Whether every byte of a field is zero.
template <size_t N>
bool allZero(const uint8_t (&field)[N]) {
    for (uint8_t b : field)
        if (b != 0) return false;
    return true;
}

// Runs SQL statements on a database file, outside the library.
void sql(const std::string &path, const char *statements);
// Makes an empty address book at `path` kept in UTF-16 (the library makes UTF-8 ones), with the
// schema of the library-made book `schemaFrom`.
void makeUtf16Book(const std::string &path, const std::string &schemaFrom);

Person person(const std::string &name, const std::string &fax, const std::string &company = "",
              const std::string &note = "");

}  // namespace pelmora::test
