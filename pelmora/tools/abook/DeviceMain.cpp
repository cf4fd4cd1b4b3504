// pelmora-abook-device: the device commands of pelmora-abook, which runs this program for
// them (pelmora-abook device setup|show|status|read ...).
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "pelmora/core/Certificate.h"
#include "pelmora/core/DeviceClient.h"
#include "pelmora/core/DeviceSettings.h"
#include "pelmora/tools/abook/Command.h"
#include "pelmora/tools/abook/JobsCommands.h"

namespace pelmora::abook {
namespace {

// Takes the password from the given file, else from the terminal when standard input is one, else
// from standard input. The three ways share the trimming at the end.
std::string readPassword(const Arguments &args) {
    std::string password;
    if (auto file = args.option("password-file")) {
        password = readInput(*file);
    } else if (::isatty(STDIN_FILENO)) {
        int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
        if (tty < 0) throw Failure{"no terminal to ask for the password; use --password-file"};
        termios old{};
        // Remembers whether the old terminal settings could be read, because only then is there
        // something to change and later put back. If not, the password is still asked for, with
        // the echo left as it is.
        bool echoOff = ::tcgetattr(tty, &old) == 0;
        if (echoOff) {
            termios quiet = old;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(tty, TCSAFLUSH, &quiet);
        }
        const char prompt[] = "Device password: ";
        if (::write(tty, prompt, sizeof prompt - 1) < 0) { /* the prompt is a courtesy */ }
        // Reads byte by byte until the line ends; end of input or a read error ends the password
        // as well.
        char c;
        while (::read(tty, &c, 1) == 1 && c != '\n') password.push_back(c);
        if (echoOff) ::tcsetattr(tty, TCSAFLUSH, &old);
        if (::write(tty, "\n", 1) < 0) { /* as above */ }
        ::close(tty);
    } else {
        password = readInput("-");
    }
    // Only the first line is the password.
    if (auto nl = password.find('\n'); nl != std::string::npos) password.resize(nl);
    // Cutting at the line feed leaves the carriage return of a file with CRLF line ends, which
    // would otherwise count as part of the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

// For the commands that talk to a device already set up: loading succeeds without one, so its
// presence is checked separately here.
DeviceSettings settingsWithDevice() {
    DeviceSettings settings;
    require(DeviceSettings::load(settings), "");
    if (!settings.hasDevice()) throw Failure{"no device is set up; use: pelmora-abook device setup ADDRESS:PORT"};
    return settings;
}

// A certificate that is not the pinned one ends with the command that pins the one shown, for
// when the device renewed it (it prints the new fingerprint when it does).
void requirePinned(const Status &s, const DeviceSettings &settings) {
    if (s.code == PELM_ERR_DEVICE_CERTIFICATE) {
        // This depends on the wording of the status message: the captured group is the fingerprint
        // in the form that goes after --fingerprint. If the text does not match, the failure is
        // reported below without the suggested command.
        static const std::regex shown("shows the certificate (SHA256:[0-9A-F:]+)");
        std::smatch m;
        if (std::regex_search(s.message, m, shown))
            throw Failure{s.message + codeText(s.code) + "\nto pin the certificate it shows: pelmora-abook device setup " +
                          settings.address() + " --fingerprint " + m[1].str()};
    }
    require(s, "");
}

int cmdDevice(const std::vector<std::string> &rest) {
    if (rest.empty()) usage("device needs setup, show, status, read, jobs, job, cancel or resend");
    const std::string sub = rest[0];
    // Jobs commands leave here, before the option table, because they parse their own arguments.
    // They get readPassword passed in, so the password is asked for in the same way.
    if (isJobsCommand(sub)) return runJobsCommand(sub, {rest.begin() + 1, rest.end()}, readPassword);
    // Each device command with the options it takes.
    static const std::map<std::string, std::set<std::string>> kOptions = {
        {"setup", {"fingerprint", "timeout-ms"}}, {"show", {}}, {"status", {}}, {"read", {"password-file"}}};
    // The lookup comes before the arguments are parsed, since the entry found supplies the options
    // that the parser accepts.
    auto known = kOptions.find(sub);
    if (known == kOptions.end()) usage("unknown device command \"" + oneLine(sub) + "\"");
    Arguments args("device " + sub, {rest.begin() + 1, rest.end()}, known->second, {});
    if (sub == "setup") {
        args.expect(1, "ADDRESS:PORT");
        DeviceSettings settings;
        require(DeviceSettings::load(settings), "");
        // All changes go into a copy that starts from the stored settings, so a time-out set
        // earlier stays when --timeout-ms is not given. The copy is saved only after the device
        // has answered and its certificate has been compared.
        DeviceSettings candidate = settings;
        if (!DeviceSettings::parseAddress(args.positional[0], candidate.host, candidate.port))
            usage("\"" + oneLine(args.positional[0]) +
                  "\" is not a numeric ADDRESS:PORT: only a numeric address is taken, such as 127.0.0.1:PORT or "
                  "[::1]:PORT, not a host name such as localhost");
        if (auto t = args.option("timeout-ms")) {
            // The checks run from left to right: std::stol is reached only with one to six digits,
            // so it can neither throw nor overflow, and the range is tested last.
            if (t->empty() || t->size() > 6 || t->find_first_not_of("0123456789") != std::string::npos ||
                std::stol(*t) < DeviceSettings::kMinTimeoutMs || std::stol(*t) > DeviceSettings::kMaxTimeoutMs)
                usage("--timeout-ms takes 100 to 120000");
            candidate.timeoutMs = static_cast<int>(std::stol(*t));
        }
        std::optional<std::string> expected;
        if (auto fp = args.option("fingerprint")) {
            // Normalized before the device is contacted, so a mistyped fingerprint ends the
            // command early and the comparison below is between two strings of the same form.
            expected = normalizeFingerprint(*fp);
            if (!expected) usage("\"" + oneLine(*fp) + "\" is not a SHA-256 fingerprint");
        }
        std::string seen;
        bool readable = false;
        require(DeviceClient(candidate).probe(seen, readable), candidate.address());
        if (expected && seen != *expected)
            throw Failure{"the device at " + candidate.address() + " shows the certificate " + seen +
                          ", not the expected " + *expected + "; nothing was changed"};
        // Pins the certificate the device has just shown. With --fingerprint it has passed the
        // comparison above; without it, there was nothing to compare it with, and the printed
        // value lets the user do so.
        candidate.fingerprint = seen;
        require(candidate.save(), "");
        // A device whose address book cannot be read at the moment is still set up; that changes
        // the text but not the exit code.
        std::cout << "device " << candidate.address() << " set up\ncertificate " << seen << "\n"
                  << (readable ? "its address book can be read\n" : "its address book cannot be read now\n");
        return 0;
    }
    if (sub == "show") {
        args.expect(0, "no arguments");
        DeviceSettings settings;
        require(DeviceSettings::load(settings), "");
        // Having no device is a plain answer here and exits with 0, while status and read fail in
        // that case through settingsWithDevice.
        if (!settings.hasDevice()) {
            std::cout << "no device is set up\n";
            return 0;
        }
        std::cout << "address " << settings.address() << "\ncertificate " << settings.fingerprint << "\ntime-out "
                  << settings.timeoutMs << " ms\n";
        return 0;
    }
    if (sub == "status") {
        args.expect(0, "no arguments");
        DeviceSettings settings = settingsWithDevice();
        bool readable = false;
        requirePinned(DeviceClient(settings).getStatus(readable), settings);
        std::cout << (readable ? "readable\n" : "not readable now\n");
        return 0;
    }
    if (sub == "read") {
        args.expect(0, "no arguments");
        DeviceSettings settings = settingsWithDevice();
        std::string password = readPassword(args);
        AddressBook book;
        Status s = DeviceClient(settings).readAddressBook(password, book);
        // The password is overwritten before the status is examined, because requirePinned can
        // throw and would skip a later cleanup.
        OPENSSL_cleanse(password.data(), password.size());
        requirePinned(s, settings);
        print(book);
        return 0;
    }
    // Reached only when a command is added to kOptions without a branch above that returns.
    throw std::logic_error("device command " + sub + " has no action");
}

// The command line of pelmora-abook: "device" and what follows it.
int run(const std::vector<std::string> &all) {
    // The word "device" is expected as the first argument, as in the command line of
    // pelmora-abook, and is taken off before cmdDevice sees the rest.
    if (all.empty() || all[0] != "device") usage("pelmora-abook-device runs only the device commands");
    return cmdDevice({all.begin() + 1, all.end()});
}

}  // namespace
}  // namespace pelmora::abook

int main(int argc, char **argv) { return pelmora::abook::runTool(argc, argv, pelmora::abook::run); }
