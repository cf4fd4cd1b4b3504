/*
 * Turns the command line into a HostOptions in two stages. The loop reads the arguments from left
 * to right and stops at the first one it cannot accept; the checks after it judge which options
 * may stand together, which is possible only when the whole line has been read. A result is either
 * complete or nothing with a message in error, which must not be null.
 */
#include "pdehost/HostOptions.h"

#include <cstring>

#include "platform/host/PrintSystem.h"

namespace pdehost {

std::optional<HostOptions> parseOptions(int argc, char **argv, std::string *error) {
    HostOptions o;
    // These remember that an option was given, which its value cannot tell: "--destination
    // unknown" leaves the destination empty, just as leaving the option out does.
    bool havePPD = false, haveDestination = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Asking for help is never bad usage, whatever else the line holds.
        if (arg == "--help" || arg == "-h") {
            HostOptions help;
            help.help = true;
            return help;
        }
        if (arg == "--tree") {
            o.tree = true;
            continue;
        }
        if (arg == "--gui") {
            o.gui = true;
            continue;
        }
        // Only a leading "--" marks an option here, so a lone "-" is taken as a FILE.
        if (arg.rfind("--", 0) != 0) {
            o.files.push_back(arg);
            continue;
        }
        if (i + 1 >= argc) {
            *error = arg + " needs a value";
            return std::nullopt;
        }
        std::string value = argv[++i];
        if (arg == "--bundle") {
            o.bundle = value;
        } else if (arg == "--ppd") {
            o.ppd = value;
            havePPD = true;
        } else if (arg == "--printer") {
            o.printer = value;
        } else if (arg == "--title") {
            o.title = value;
        } else if (arg == "--device-uri") {
            o.deviceURI = value;
        } else if (arg == "--destination") {
            using namespace vdz::host;
            haveDestination = true;
            if (value == "printer") o.destination = kPMDestinationPrinter;
            else if (value == "file") o.destination = kPMDestinationFile;
            else if (value == "preview") o.destination = kPMDestinationPreview;
            else if (value == "unknown") o.destination.reset();
            else {
                *error = "--destination must be printer, file, preview or unknown, not '" + value + "'";
                return std::nullopt;
            }
        } else if (arg == "--settings-in") {
            o.settingsIn = value;
        } else if (arg == "--settings-out") {
            o.settingsOut = value;
        } else if (arg == "--script") {
            o.script = value;
        } else if (arg == "--transcript") {
            o.transcript = value;
        } else if (arg == "--screenshot-dir") {
            o.screenshotDir = value;
        } else {
            *error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    // A queue supplies its own PPD, device URI and destination, so giving one of them as well is
    // refused instead of silently ignored.
    if (o.printer) {
        if (havePPD || o.deviceURI || haveDestination) {
            *error = "--printer takes the PPD, the device URI and the destination from the queue; "
                     "--ppd, --device-uri and --destination do not go with it";
            return std::nullopt;
        }
        if (o.files.empty()) {
            *error = "--printer needs the FILEs to print";
            return std::nullopt;
        }
        // The caller gets a destination in queue mode although none was given on the line.
        o.destination = vdz::host::kPMDestinationPrinter;
    } else if (!o.files.empty()) {
        *error = "unexpected argument '" + o.files.front() + "' (FILEs are printed only with --printer)";
        return std::nullopt;
    } else if (o.title) {
        *error = "--title goes only with --printer";
        return std::nullopt;
    }
    // Without --bundle the host takes the bundle installed beside it (or the build's).
    if (!havePPD && !o.printer) {
        *error = "--ppd or --printer is required";
        return std::nullopt;
    }
    return o;
}

}  // namespace pdehost
