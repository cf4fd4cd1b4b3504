#pragma once
// What the benchmarks need around the address-book library: a private home folder with its
// books and settings, books of many entries, programs run as a user runs them, and a
// pelmora-device serving a book on loopback.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vdz::bench {

// A temporary home (HOME, XDG folders, the library's folder and settings) for the whole run,
// removed at the end; the real home and settings are never touched.
struct Scratch {
    std::filesystem::path dir;
    Scratch();
    ~Scratch();
};
Scratch &scratch();

// A book of `persons` persons with every field used and `groups` groups of `members` members
// each, in the library's folder; made once per name.
std::string makeBook(const std::string &name, int persons, int groups, int members = 20);

// Runs the program (found on PATH unless the path has a slash) with its output to /dev/null
// and answers whether it exited with status 0. `input` becomes its standard input when given.
bool runQuietly(const std::vector<std::string> &args, const std::string &input = "");

// A pelmora-device serving the book (none when empty) behind the password, with `extra`
// arguments of its own, set up in the settings as a user would (pelmora-abook device setup);
// stopped with its owner.
class DeviceProcess {
public:
    DeviceProcess(const std::string &book, const std::string &password, const std::vector<std::string> &extra = {});
    ~DeviceProcess();
    DeviceProcess(const DeviceProcess &) = delete;
    DeviceProcess &operator=(const DeviceProcess &) = delete;

private:
    pid_t pid_ = -1;
};

}  // namespace vdz::bench
