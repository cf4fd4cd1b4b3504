/*
 * Makes a fax queue on the print scheduler from parsed options, or deletes one. parseOptions
 * checks how the options fit together, and run then goes to makeQueue or removeQueue. A step that
 * cannot go on throws Failure, which run turns into one line on standard error and status 1.
 * makeQueue goes from local checks to the scheduler and then to the device, and lpadmin changes
 * something only after the device's fingerprint is accepted. The scheduler's settings come last,
 * and those that could not be set are listed for the administrator without failing the run.
 */
#include "apps/setup/Setup.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

#include "apps/setup/CupsTools.h"
#include "apps/setup/Discovery.h"
#include "pelmora/core/Certificate.h"
#include "pelmora/core/DeviceClient.h"
#include "pelmora/core/DeviceSettings.h"
#include "pelmora/core/QueueDevice.h"
#include "platform/bundle/PluginLocation.h"

namespace vdz::setup {

const char *const kUsage =
    R"(usage: vuruzodoz-setup [options] ADDRESS:PORT
       vuruzodoz-setup [options] --discover [--name NAME]
       vuruzodoz-setup --remove QUEUE

Makes the fax queue for a fax device on the scheduler that CUPS_SERVER or the client
configuration names: connects to the device at ADDRESS:PORT (a numeric address, an IPv6 one
in brackets) or finds it announced on the network (--discover), shows its certificate's
fingerprint to confirm against the one the device shows, and makes the queue with the
installed printer description and the device URI vuruzodoz://ADDRESS:PORT/?fingerprint=...
It then sets the scheduler's settings that fax jobs need with cupsctl, or says exactly what
to add where when it cannot.

  --queue NAME          the queue's name (default VuruzoDozFax)
  --fingerprint SHA256:...
                        take the device only if its certificate has this fingerprint; no
                        question is asked
  --yes                 take the fingerprint shown without asking (only on a network you trust)
  --no-password         the device takes faxes without a password: the queue asks for none
  --discover            find the device by its announcement (DNS-SD) instead of an address
  --name NAME           with --discover: the device of this name, when several announce
  --ppd FILE            another printer description than the installed one
  --timeout-ms N        how long to wait for the device (default 5000)
  --remove QUEUE        delete a queue that vuruzodoz-setup made
)";

namespace {

// The job option that holds the recipients; setSchedulerSettings looks for this name in
// JobPrivateValues and adds it when it is absent.
constexpr const char *kFaxOption = "vuruzodoz-print-settings";
// What CUPS means by "default" for JobPrivateValues.
const std::vector<std::string> kDefaultPrivateValues = {"job-name", "job-originating-host-name",
                                                        "job-originating-user-name", "phone"};

// Carries a finished message up to run. It does not derive from std::exception, so a handler for
// that type would not stop it.
struct Failure {
    std::string line;
};

// Being noreturn, it lets callers such as installedPPD end in fail without a return value.
[[noreturn]] void fail(const std::string &line) { throw Failure{line}; }

std::string scheduler() {
    const char *server = cupsServer();
    std::string name = server && *server ? server : "localhost";
    // A server name starting with '/' is a domain socket path and has no port, so it is shown as
    // it is; a host name gets one, as in "localhost:631" with the default IPP port.
    if (name[0] == '/') return name;
    return name + ":" + std::to_string(ippPort());
}

// Before anything is asked of it: so that a scheduler that is not there is said once, plainly.
void requireScheduler() {
    // Waits at most 5000 ms for the connection. Nothing is sent over it by this function; that it
    // opens is the whole test.
    http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
    if (!http)
        fail("no print scheduler answers at " + scheduler() +
             ": start it (systemctl start cups) or name it with CUPS_SERVER=HOST:PORT");
    httpClose(http);
}

// "Forbidden", "Unauthorized" and the like: the one thing an administrator must do about it.
[[noreturn]] void failTool(const std::string &what, const ToolResult &r) {
    std::string why = lastLine(r.output);
    if (why.find("Forbidden") != std::string::npos || why.find("Unauthorized") != std::string::npos ||
        why.find("not authorized") != std::string::npos || why.find("Permission") != std::string::npos)
        fail(what + ": the scheduler does not allow it (" + why +
             "): run vuruzodoz-setup as root or as a member of the lpadmin group");
    if (why.find("connect") != std::string::npos)
        fail(what + ": " + why + ": start the scheduler (systemctl start cups) or name it with CUPS_SERVER");
    // A tool that wrote nothing is described by its status instead, as in "making the queue Fax:
    // exit 1".
    fail(what + ": " + (why.empty() ? "exit " + std::to_string(r.status) : why));
}

std::filesystem::path installedPPD(const SetupOptions &o) {
    // A path given with --ppd is passed on as it stands, without the search below.
    if (o.ppd) return *o.ppd;
    if (auto folder = vdz::bundle::programFolder()) {
        // Both places are relative to the program's own folder, so an installation under another
        // prefix still finds its file. lexically_normal only tidies the text:
        // /usr/bin/../share/ppd/vuruzodoz becomes /usr/share/ppd/vuruzodoz.
        for (const char *relative : {VDZ_INSTALLED_PPD_FROM_BIN, "../share/ppd/vuruzodoz"}) {
            auto candidate = (*folder / relative / "VuruzoDozFax.ppd").lexically_normal();
            // With an error_code, a folder that cannot be read counts as not holding the file; the
            // throwing form would raise an exception that run does not catch.
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
        }
    }
    fail("the printer description VuruzoDozFax.ppd is not installed beside vuruzodoz-setup: reinstall, or give --ppd FILE");
}

// Asks on the terminal; nothing is taken without an answer.
bool confirmFingerprint(const std::string &fingerprint) {
    // Without a terminal, piped input could answer the question unseen, so the run stops and the
    // message gives the exact option for the next try.
    if (!::isatty(STDIN_FILENO))
        fail("no terminal to confirm the certificate " + fingerprint +
             " on: compare it with the one the device shows, then run again with --fingerprint " + fingerprint);
    std::cout << "Is this the fingerprint the device shows? [y/N] " << std::flush;
    std::string answer;
    // End of input counts as a no.
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

// Settles the address, probes the device for its certificate and has the fingerprint accepted by
// --fingerprint, --yes or the user. The fingerprint is stored in the settings only at the end, so
// a returned device carries one that passed this step.
pelmora::DeviceSettings findDevice(const SetupOptions &o) {
    pelmora::DeviceSettings device;
    device.timeoutMs = o.timeoutMs;
    // parseOptions lets through either --discover or an address for making a queue, so *o.address
    // holds a value in the other branch.
    if (o.discover) {
        std::string error;
        auto found = discoverDevice(o.serviceName, o.timeoutMs, &error);
        if (!found) fail(error);
        device.host = found->host;
        device.port = found->port;
        std::cout << "found " << found->name << " at " << device.address() << "\n";
    } else if (!pelmora::DeviceSettings::parseAddress(*o.address, device.host, device.port)) {
        fail("\"" + *o.address + "\" is not ADDRESS:PORT with a numeric address (or [IPv6]:PORT): give the address the device shows, or use --discover");
    }
    std::string seen;
    bool readable = false;
    pelmora::DeviceClient client(device);
    if (pelmora::Status s = client.probe(seen, readable); !s.ok()) {
        // Unreachable is told apart from other failures because its remedy is different: check
        // power and address, rather than what the device answered.
        if (s.code == PELM_ERR_DEVICE_UNREACHABLE)
            fail("no fax device answers at " + device.address() + " (" + s.message +
                 "): check that it is on and that the address and port are the ones it shows");
        fail("the device at " + device.address() + " cannot be used: " + s.message);
    }
    std::cout << "certificate " << seen << "\n";
    // A given fingerprint outranks --yes: a mismatch ends the run even when both options are
    // present.
    if (o.fingerprint) {
        // The user's spelling is normalized before the plain string comparison below, which relies
        // on probe giving seen in that same form.
        auto expected = pelmora::normalizeFingerprint(*o.fingerprint);
        if (!expected) fail("\"" + *o.fingerprint + "\" is not a SHA-256 fingerprint: give it as the device shows it (SHA256:...)");
        if (*expected != seen)
            fail("the device at " + device.address() + " shows the certificate " + seen +
                 ", not the one given: nothing was set up; make sure you reach the right device before trusting another");
    } else if (!o.yes && !confirmFingerprint(seen)) {
        fail("the certificate was not confirmed: nothing was set up");
    }
    device.fingerprint = seen;
    return device;
}

// parseDeviceURI in the backend reads this form back, so the scheme and the fingerprint= key must
// match there. The time-out of --timeout-ms is not written into the URI and so applies to the
// setup run alone.
std::string deviceURI(const pelmora::DeviceSettings &d) {
    return "vuruzodoz://" + d.address() + "/?fingerprint=" + d.fingerprint;
}

// Splits at runs of white space, so no word is empty and a blank line gives an empty list.
std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The values of JobPrivateValues in the scheduler's <Policy default>, as its configuration
// file holds them (cupsctl does not list policies); nothing when the file cannot be fetched.
std::optional<std::vector<std::string>> defaultPolicyPrivateValues() {
    http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
    if (!http) return std::nullopt;
    char name[1024] = {};
    // cupsTempFd creates the file and gives both a descriptor and a name: the download is written
    // through the first and read back through the second. Both are cleaned up below, whether or
    // not the download worked.
    int fd = cupsTempFd(name, sizeof name);
    std::optional<std::vector<std::string>> values;
    if (fd >= 0) {
        if (cupsGetFd(http, "/admin/conf/cupsd.conf", fd) == HTTP_STATUS_OK) {
            std::ifstream in(name);
            bool inDefault = false;
            // A file that was fetched but has no such line in the policy yields "default", which
            // the caller must be able to tell from nothing, meaning that the file could not be
            // read.
            values = std::vector<std::string>{"default"};
            for (std::string line; std::getline(in, line);) {
                auto w = words(line);
                // Blank lines have to be ruled out before w[0] is looked at.
                if (w.empty() || w[0][0] == '#') continue;
                // "<Policy default>" splits into "<Policy" and "default>"; the bare "default"
                // covers a space before the bracket. Another policy's opening line turns the flag
                // off, so its JobPrivateValues is not taken for this one's. If the directive is
                // repeated, the last line counts.
                if (w[0] == "<Policy") inDefault = w.size() > 1 && (w[1] == "default>" || w[1] == "default");
                else if (w[0] == "</Policy>") inDefault = false;
                else if (inDefault && w[0] == "JobPrivateValues") values = std::vector<std::string>(w.begin() + 1, w.end());
            }
        }
        ::close(fd);
        ::unlink(name);
    }
    httpClose(http);
    return values;
}

// cupsctl hands the scheduler its new configuration and the scheduler restarts to read it: a
// read right after may find the old process, or none at all. The settings are read again
// until they show the changes, for a few seconds; what the last answer said is kept then, so a
// scheduler that refuses a change is still reported as lacking it.
std::map<std::string, std::string> settingsOnceRestarted(const std::vector<std::string> &changes, bool debug) {
    std::map<std::string, std::string> last;
    for (int attempt = 0; attempt < 50; ++attempt) {
        // 49 pauses of 200 ms make a little under 10 seconds, on top of the time the reads
        // themselves take.
        if (attempt > 0) ::usleep(200 * 1000);
        ToolResult r;
        auto now = readServerSettings(&r);
        // A failed read leaves last alone, so it keeps the latest good answer, or stays empty if
        // there never was one.
        if (r.status != 0) continue;
        last = std::move(now);
        // When debug is set, operator[] adds _debug_logging with an empty value if the answer
        // lacks it. The caller's count() relies on this: the key is there after any good answer
        // and missing only when none came.
        bool shown = !debug || last["_debug_logging"] != "1";
        for (const auto &change : changes) {
            auto eq = change.find('=');
            if (last[change.substr(0, eq)] != change.substr(eq + 1)) shown = false;
        }
        if (shown) break;
    }
    return last;
}

// The scheduler keeps a fax job's recipients in the fax option: it must be shown only to the
// job's owner, and nothing of a finished job may stay in the spool or the log. cupsctl sets
// what it can; the rest is said exactly, for the administrator to add by hand. The queue works
// either way.
void setSchedulerSettings() {
    // Works in three steps: find out what is missing, let cupsctl change what it can, and print
    // the rest. toAdd collects lines in the form of cupsd.conf (NAME VALUE), while changes holds
    // arguments for cupsctl (NAME=VALUE).
    ToolResult r;
    auto current = readServerSettings(&r);
    std::vector<std::string> toAdd;  // lines for cupsd.conf
    std::vector<std::string> changes;
    bool debug = false;
    // When the settings cannot be read, changes stays empty and debug false, so cupsctl is not run
    // to change anything and the three lines are left to the administrator.
    if (r.status != 0) {
        toAdd = {"PreserveJobHistory No", "PreserveJobFiles No", "LogLevel info"};
    } else {
        // A setting that is not listed reads as an empty string and so counts as needing the
        // change.
        if (current["PreserveJobHistory"] != "No") changes.push_back("PreserveJobHistory=No");
        if (current["PreserveJobFiles"] != "No") changes.push_back("PreserveJobFiles=No");
        debug = current["_debug_logging"] == "1";
    }

    std::string policyLine;
    auto values = defaultPolicyPrivateValues();
    // An unreadable policy is treated as the default one, so that the line printed is complete and
    // can be pasted in.
    std::vector<std::string> list = values ? *values : std::vector<std::string>{"default"};
    // The word is replaced by the names it stands for before the fax option joins them, so an
    // untouched policy leads to "JobPrivateValues job-name job-originating-host-name
    // job-originating-user-name phone vuruzodoz-print-settings".
    if (list.size() == 1 && list[0] == "default") list = kDefaultPrivateValues;
    // "none" cannot stand beside a real name, so it is dropped and the line then lists the fax
    // option alone.
    if (list.size() == 1 && list[0] == "none") list.clear();
    // "all" already hides the fax option, so no policy line is needed.
    bool listsAll = list.size() == 1 && list[0] == "all";
    if (!values || (!listsAll && std::find(list.begin(), list.end(), kFaxOption) == list.end())) {
        if (std::find(list.begin(), list.end(), kFaxOption) == list.end()) list.push_back(kFaxOption);
        policyLine = "JobPrivateValues";
        for (const auto &v : list) policyLine += " " + v;
    }

    if (!changes.empty() || debug) {
        std::vector<std::string> argv = {"cupsctl"};
        if (debug) argv.push_back("--no-debug-logging");
        argv.insert(argv.end(), changes.begin(), changes.end());
        ToolResult set = runTool(argv);
        // If cupsctl failed, after stays empty, so each change counts as not made and ends up in
        // toAdd.
        auto after = set.status == 0 ? settingsOnceRestarted(changes, debug) : std::map<std::string, std::string>{};
        for (const auto &change : changes) {
            auto eq = change.find('=');
            // The scheduler's later answer decides, not cupsctl's exit status: a change it does
            // not show becomes a line to add, "PreserveJobFiles=No" turning into "PreserveJobFiles
            // No".
            if (after[change.substr(0, eq)] != change.substr(eq + 1))
                toAdd.push_back(change.substr(0, eq) + " " + change.substr(eq + 1));
        }
        // A scheduler that never answered again has not been seen to stop debug logging.
        const bool debugOff = debug && after.count("_debug_logging") && after["_debug_logging"] != "1";
        if (debug && !debugOff) toAdd.push_back("LogLevel info");
        // Reports as set the changes that did not land in toAdd. The lookup rebuilds the line with
        // " No", which fits because both possible changes have that value; a change with another
        // value would need a different test here.
        bool any = false;
        for (const auto &change : changes)
            if (std::find(toAdd.begin(), toAdd.end(), change.substr(0, change.find('=')) + " No") == toAdd.end()) {
                std::cout << (any ? " " : "scheduler settings set: ") << change;
                any = true;
            }
        if (debugOff) std::cout << (any ? " " : "scheduler settings set: ") << "LogLevel below debug";
        if (any || debugOff) std::cout << "\n";
    }
    if (toAdd.empty() && policyLine.empty()) {
        std::cout << "the scheduler's settings for fax jobs are in place\n";
        return;
    }
    // This is printed rather than thrown, since the queue already exists; run still returns 0.
    std::cerr << "vuruzodoz-setup: the queue works, but the scheduler still lacks settings that keep fax jobs private; "
                 "add them to /etc/cups/cupsd.conf and restart it (systemctl restart cups):\n";
    for (const auto &line : toAdd) std::cerr << "  " << line << "    (at the top level)\n";
    if (!policyLine.empty())
        std::cerr << "  " << policyLine << "    (inside <Policy default>"
                  << (values ? "" : "; its configuration could not be read to check") << ")\n";
}

void makeQueue(const SetupOptions &o) {
    // The name and the printer description are checked first because that needs no network and
    // asks the user nothing.
    if (!isQueueName(o.queue))
        fail("\"" + o.queue + "\" cannot name a queue: use letters, digits, '-', '_' or '.', at most 127");
    auto ppd = installedPPD(o);
    // Comes before findDevice so that nobody is asked to confirm a fingerprint for a queue that no
    // scheduler is there to take.
    requireScheduler();
    pelmora::DeviceSettings device = findDevice(o);
    std::string uri = deviceURI(device);
    // The place of -E matters: after -p it enables the queue and lets it accept jobs, while before
    // -p lpadmin takes it as a request for encryption.
    std::vector<std::string> argv = {"lpadmin", "-p", o.queue, "-E", "-v", uri, "-P", ppd.string(),
                                     "-D", "Fax (" + device.address() + ")", "-o", "printer-is-shared=false"};
    // The device password is the job's to carry, as CUPS keeps credentials: the scheduler asks
    // each job's owner for it and holds the job until it comes.
    argv.push_back("-o");
    argv.push_back(o.noPassword ? "auth-info-required=none" : "auth-info-required=username,password");
    ToolResult r = runTool(argv);
    // The scheduler's settings are left untouched unless the queue was made.
    if (r.status != 0) failTool("making the queue " + o.queue, r);
    std::cout << "queue " << o.queue << " made for " << uri << "\n";
    setSchedulerSettings();
    std::cout << "print a fax with: pdehost --printer " << o.queue << " FILE\n";
}

// Reads the queue's device URI first and deletes the queue only if that URI parses as one of a
// vuruzodoz device, so a mistyped name cannot remove an ordinary printer.
void removeQueue(const std::string &queue) {
    if (!isQueueName(queue)) fail("\"" + queue + "\" cannot name a queue");
    requireScheduler();
    ToolResult r = runTool({"lpstat", "-v", queue});
    if (r.status != 0) fail("there is no queue " + queue + " on " + scheduler() + ": lpstat -v lists the queues");
    // "device for QUEUE: URI"
    auto colon = r.output.find(": ");
    // isQueueName allows no space in the name, so the first ": " is the one that ends it, and the
    // colons inside the URI are not mistaken for it.
    std::string uri = colon == std::string::npos ? "" : r.output.substr(colon + 2);
    while (!uri.empty() && (uri.back() == '\n' || uri.back() == ' ')) uri.pop_back();
    if (!pelmora::parseQueueDeviceURI(uri))
        fail("the queue " + queue + " is not a fax queue of a vuruzodoz device (" + uri +
             "): it is left alone; remove it with lpadmin -x " + queue + " if you mean to");
    ToolResult x = runTool({"lpadmin", "-x", queue});
    if (x.status != 0) failTool("removing the queue " + queue, x);
    std::cout << "queue " << queue << " removed; the scheduler's settings for fax jobs stay for other queues\n";
}

}  // namespace

bool isQueueName(const std::string &name) {
    if (name.empty() || name.size() > 127) return false;
    // Bytes from 0x7F up are refused, so a name with accented letters in UTF-8 does not pass.
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7F || c == '/' || c == '\\' || c == '?' || c == '\'' || c == '"' || c == '#')
            return false;
    return true;
}

// Reads the arguments from left to right, a repeated option replacing its earlier value, and
// checks combinations only after the loop, so the order of the options does not matter for those
// rules. error must not be null.
std::optional<SetupOptions> parseOptions(const std::vector<std::string> &args, std::string *error) {
    SetupOptions o;
    auto bad = [&](const std::string &why) -> std::optional<SetupOptions> {
        *error = why;
        return std::nullopt;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--help" || a == "-h") {
            // Returns fresh options, so what came before --help is dropped and what follows is not
            // looked at.
            SetupOptions help;
            help.help = true;
            return help;
        }
        if (a == "--yes") o.yes = true;
        else if (a == "--no-password") o.noPassword = true;
        else if (a == "--discover") o.discover = true;
        else if (a.rfind("--", 0) == 0) {
            if (i + 1 >= args.size()) return bad(a + " needs a value");
            const std::string &v = args[++i];
            if (a == "--queue") o.queue = v;
            else if (a == "--fingerprint") o.fingerprint = v;
            else if (a == "--name") o.serviceName = v;
            else if (a == "--ppd") o.ppd = v;
            else if (a == "--remove") o.remove = v;
            else if (a == "--timeout-ms") {
                try {
                    size_t used = 0;
                    // stoi stops at the first character that is not part of the number: "5000ms"
                    // gives 5000 with used at 4 of 6, and is refused. Text without a number, a
                    // value too big for int and the range check all end in the same handler.
                    int n = std::stoi(v, &used);
                    if (used != v.size() || n < pelmora::DeviceSettings::kMinTimeoutMs ||
                        n > pelmora::DeviceSettings::kMaxTimeoutMs)
                        throw std::out_of_range("");
                    o.timeoutMs = n;
                } catch (const std::exception &) {
                    // The limits are spelled out in the text, so a change to kMinTimeoutMs or
                    // kMaxTimeoutMs has to be made here too.
                    return bad("--timeout-ms takes milliseconds from 100 to 120000, not '" + v + "'");
                }
            } else return bad("unknown option " + a);
        } else if (!o.address) o.address = a;
        else return bad("unexpected argument '" + a + "'");
    }
    // Handled before the rules below, since a removal has neither an address nor --discover and
    // would fail them.
    if (o.remove) {
        if (o.address || o.discover) return bad("--remove takes only the queue's name");
        return o;
    }
    if (o.address && o.discover) return bad("give ADDRESS:PORT or --discover, not both");
    if (!o.address && !o.discover) return bad("give the device's ADDRESS:PORT, or --discover to find it");
    if (o.serviceName && !o.discover) return bad("--name goes only with --discover");
    return o;
}

// Does not look at options.help: main prints the usage and returns before calling this.
int run(const SetupOptions &options) {
    try {
        if (options.remove) removeQueue(*options.remove);
        else makeQueue(options);
        return 0;
    } catch (const Failure &f) {
        if (!f.line.empty()) std::cerr << "vuruzodoz-setup: " << f.line << "\n";
        return 1;
    }
}

}  // namespace vdz::setup
