#pragma once
// vuruzodoz-setup: makes a fax queue for a device in one command, and undoes it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vdz::setup {

struct SetupOptions {
    bool help = false;
    std::optional<std::string> remove;       // --remove QUEUE
    std::optional<std::string> address;      // ADDRESS:PORT
    bool discover = false;                   // --discover: the device announced on the network
    std::optional<std::string> serviceName;  // --name: which announced device
    std::string queue = "VuruzoDozFax";
    std::optional<std::string> fingerprint;  // --fingerprint: no question asked
    bool yes = false;                        // --yes: take the fingerprint shown
    bool noPassword = false;                 // the device takes jobs without a password
    std::optional<std::string> ppd;          // another printer description than the installed one
    int timeoutMs = 5000;
};

extern const char *const kUsage;

// Nothing, with `error` saying why, for a bad command line.
std::optional<SetupOptions> parseOptions(const std::vector<std::string> &args, std::string *error);

// The exit status: 0 done, 1 failed or not confirmed (one line on standard error with the
// next step), 2 bad usage.
int run(const SetupOptions &options);

// Whether CUPS takes the text as a queue name: printable, no space, '/', '\\', '?', '\'',
// '"' or '#', at most 127 bytes.
bool isQueueName(const std::string &name);

}  // namespace vdz::setup
