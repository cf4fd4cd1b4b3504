#pragma once
// What the commands of pelmora-abook share: their failures, their arguments, their input and
// the way they show an address book. The device commands are a program of their own
// (pelmora-abook-device), so that the others load no TLS library.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pelmora/core/Entries.h"
#include "pelmora/core/Status.h"

namespace pelmora::abook {

// A failure the user sees: one line, no control characters, then a non-zero exit.
struct Failure {
    std::string message;
    int exitCode = 1;
};

std::string oneLine(const std::string &text);
std::string codeText(int32_t code);
void require(const Status &s, const std::string &context);
[[noreturn]] void usage(const std::string &why);

// Positional arguments and --options, each option with one value unless it is a flag.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::set<std::string> flags;

    // Only the options of `command` are taken; any other is a usage error that names both.
    Arguments(const std::string &command, const std::vector<std::string> &args, const std::set<std::string> &valued,
              const std::set<std::string> &flagNames);
    void expect(size_t count, const char *what) const;
    std::optional<std::string> option(const std::string &name) const;
};

// A file's whole content, or standard input's for "-".
std::string readInput(const std::string &path);
// A text on one line, line ends and tabs shown as \n and \t.
std::string shown(const std::string &text);
// Persons, then groups with their member ids; company and note where a person has them.
void print(const AddressBook &book);

// Runs a command line, its failures told on standard error as "pelmora-abook: ...".
int runTool(int argc, char **argv, const std::function<int(const std::vector<std::string> &args)> &run);

}  // namespace pelmora::abook
