#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pdehost {

struct HostOptions {
    std::string bundle;  // empty: the one installed beside pdehost
    std::string ppd;
    // A CUPS queue to print FILEs to; it gives the PPD, device URI and destination.
    std::optional<std::string> printer;
    std::optional<std::string> title;
    std::vector<std::string> files;
    std::optional<std::string> deviceURI;
    std::optional<uint16_t> destination;  // nothing: the destination cannot be learned
    std::optional<std::string> settingsIn;
    std::optional<std::string> settingsOut;  // "-" is standard output
    std::optional<std::string> script;
    std::string transcript = "-";
    bool tree = false;
    bool gui = false;  // a real window, also without --gui when a display is there and no script
    std::optional<std::string> screenshotDir;
    bool help = false;  // --help or -h: the usage is all that is asked for
};

constexpr const char *kUsage =
    "usage: pdehost [--bundle DIR] (--ppd FILE [--device-uri URI] [--destination printer|file|preview|unknown] | "
    "--printer QUEUE [--title TEXT] FILE...) "
    "[--settings-in FILE] [--settings-out FILE|-] [--script FILE] [--transcript FILE|-] [--tree] [--gui] "
    "[--screenshot-dir DIR]";

// Nothing, with `error` saying what is wrong, for a bad command line.
std::optional<HostOptions> parseOptions(int argc, char **argv, std::string *error);

}  // namespace pdehost
