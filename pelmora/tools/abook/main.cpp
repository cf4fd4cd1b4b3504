// pelmora-abook: keeps the address books of the computer and sets up the fax device.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "pelmora/core/AddressBookFile.h"
#include "pelmora/core/Certificate.h"
#include "pelmora/core/DeviceClient.h"
#include "pelmora/core/DeviceSettings.h"
#include "pelmora/core/Locations.h"
#include "pelmora/exchange/Exchange.h"

namespace pelmora::abook {
namespace {

const char *const kUsage = R"(usage: pelmora-abook COMMAND [ARGUMENTS]

Address books (BOOK is a file name in the address book folder, ".pab" may be left out, or a
path containing "/"):
  where                                   print the address book folder
  list                                    list the address book files there
  create NAME                             make a new, empty address book in the folder
  show BOOK                               print its persons and groups
  add-person BOOK --name N --fax F [--company C] [--note T]
  remove-person BOOK ID                   (also takes the person out of every group)
  add-group BOOK --name N [--members ID,ID,...]
  remove-group BOOK ID
  import BOOK FILE [--format csv|vcard] [--encoding utf-8|utf-16|windows-1252|latin-1]
         [--delimiter ,|;|tab] [--columns NAME,NAME,... [--header]] [--skip-invalid] [--skip-existing]
                                          checks the whole file first and imports nothing when
                                          an entry is not valid or already in the book, unless
                                          told to skip those; --columns names the CSV columns
                                          by position (name, first name, last name, fax,
                                          company, note, groups, - to pass one over), --header
                                          passes over a first line that is a header
  export BOOK FILE [--format csv|vcard21|vcard3|vcard4]   (FILE "-" is standard output/input)

The device:
  device setup ADDRESS:PORT [--fingerprint SHA256:...] [--timeout-ms N]
                                          pin the device's certificate and keep its address
                                          (a numeric IPv4 address, or [IPv6]:PORT); with
                                          --fingerprint, only that certificate is accepted
  device show                             print the device's address, certificate, time-out
  device status                           ask the device whether it can be read
  device read [--password-file FILE]      print the device's address book (without the
                                          option, the password is asked for on the terminal)

Environment: PELMORA_ADDRESS_BOOK_DIR (the folder), PELMORA_SETTINGS (the settings file).
)";

// A failure the user sees: one line, no control characters, then a non-zero exit.
struct Failure {
    std::string message;
    int exitCode = 1;
};

std::string oneLine(const std::string &text) {
    std::string out;
    for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c);
    return out;
}

std::string codeText(int32_t code) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " (code 0x%08X)", static_cast<unsigned>(code));
    return buf;
}

void require(const Status &s, const std::string &context) {
    if (!s.ok()) throw Failure{(context.empty() ? "" : context + ": ") + s.message + codeText(s.code)};
}

[[noreturn]] void usage(const std::string &why) { throw Failure{why + " (see pelmora-abook --help)", 2}; }

// Positional arguments and --options, each option with one value unless it is a flag.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::set<std::string> flags;

    // Only the options of `command` are taken; any other is a usage error that names both.
    Arguments(const std::string &command, const std::vector<std::string> &args, const std::set<std::string> &valued,
              const std::set<std::string> &flagNames) {
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string &a = args[i];
            if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
                std::string name = a.substr(2), value;
                bool inlineValue = false;
                if (auto eq = name.find('='); eq != std::string::npos) {
                    value = name.substr(eq + 1);
                    name = name.substr(0, eq);
                    inlineValue = true;
                }
                if (flagNames.count(name) && !inlineValue) {
                    flags.insert(name);
                } else if (valued.count(name)) {
                    if (!inlineValue) {
                        if (i + 1 >= args.size()) usage("--" + name + " needs a value");
                        value = args[++i];
                    }
                    if (!options.emplace(name, value).second) usage("--" + name + " is given twice");
                } else {
                    usage(command + " takes no option --" + name);
                }
            } else {
                positional.push_back(a);
            }
        }
    }
    void expect(size_t count, const char *what) const {
        if (positional.size() != count) usage(std::string("expected ") + what);
    }
    std::optional<std::string> option(const std::string &name) const {
        auto it = options.find(name);
        if (it == options.end()) return std::nullopt;
        return it->second;
    }
};

std::string folder() {
    std::string why;
    auto dir = addressBookDirectory(true, &why);
    if (!dir) throw Failure{"no address book folder: " + why};
    return *dir;
}

// A book named by the user: a path when it holds a slash, else a file of the folder.
std::string bookPath(const std::string &book) {
    if (book.find('/') != std::string::npos) return book;
    if (!isPlainFileName(book)) throw Failure{"\"" + oneLine(book) + "\" is not a file name of the address book folder"};
    return folder() + "/" + withBookExtension(book);
}

std::unique_ptr<AddressBookFile> openBook(const std::string &book, AddressBookFile::Mode mode) {
    std::unique_ptr<AddressBookFile> file;
    require(AddressBookFile::open(bookPath(book), mode, file), book);
    return file;
}

uint16_t parseId(const std::string &text, const char *what) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        usage(std::string("bad ") + what + " id \"" + oneLine(text) + "\"");
    long v = std::stol(text);
    if (v < 1 || v > 65535) usage(std::string("bad ") + what + " id \"" + text + "\"");
    return static_cast<uint16_t>(v);
}

std::string readInput(const std::string &path) {
    std::string data;
    if (path != "-") {
        require(exchange::readImportFile(path, data), "");
        return data;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
        data.append(buf, n);
        if (data.size() > (64u << 20)) throw Failure{"the standard input is larger than 64 MiB; that is no address book"};
    }
    if (std::ferror(stdin)) throw Failure{"cannot read the standard input"};
    return data;
}

void writeOutput(const std::string &path, const std::string &data) {
    if (path == "-") {
        std::cout << data << std::flush;
        if (!std::cout) throw Failure{"cannot write to standard output"};
        return;
    }
    require(exchange::writeExportFile(path, data), "");
}

std::string shown(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (static_cast<unsigned char>(c) < 0x20) out.push_back(' ');
        else out.push_back(c);
    }
    return out;
}

// Persons, then groups with their member ids; company and note where a person has them.
void print(const AddressBook &book) {
    std::cout << "persons (" << book.persons.size() << "):\n";
    for (const Person &p : book.persons) {
        std::cout << "  " << p.id << "  " << shown(p.name) << "  fax " << shown(p.fax);
        if (!p.company.empty()) std::cout << "  company " << shown(p.company);
        if (!p.note.empty()) std::cout << "  note " << shown(p.note);
        std::cout << "\n";
    }
    std::cout << "groups (" << book.groups.size() << "):\n";
    for (const Group &g : book.groups) {
        std::cout << "  " << g.id << "  " << shown(g.name) << "  members";
        for (size_t i = 0; i < g.members.size(); ++i) std::cout << (i ? ", " : " ") << g.members[i];
        std::cout << "\n";
    }
}

std::string readPassword(const Arguments &args) {
    std::string password;
    if (auto file = args.option("password-file")) {
        password = readInput(*file);
    } else if (::isatty(STDIN_FILENO)) {
        int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
        if (tty < 0) throw Failure{"no terminal to ask for the password; use --password-file"};
        termios old{};
        bool echoOff = ::tcgetattr(tty, &old) == 0;
        if (echoOff) {
            termios quiet = old;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(tty, TCSAFLUSH, &quiet);
        }
        const char prompt[] = "Device password: ";
        if (::write(tty, prompt, sizeof prompt - 1) < 0) { /* the prompt is a courtesy */ }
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
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

// ---- commands ---------------------------------------------------------------------------

int cmdWhere(const Arguments &args) {
    args.expect(0, "no arguments");
    std::cout << folder() << "\n";
    return 0;
}

int cmdList(const Arguments &args) {
    args.expect(0, "no arguments");
    std::string dir = folder();
    auto names = listAddressBookFiles(dir);
    if (!names) throw Failure{"cannot read the folder " + dir + ": " + std::strerror(errno)};
    for (const std::string &n : *names) std::cout << n << "\n";
    return 0;
}

int cmdCreate(const Arguments &args) {
    args.expect(1, "the name of the new address book");
    const std::string &name = args.positional[0];
    // A new book is always made inside the folder: the name may not lead anywhere else.
    if (!isPlainFileName(name))
        throw Failure{"\"" + oneLine(name) + "\" is not a plain file name (no \"/\", not starting with \".\")"};
    std::string file = withBookExtension(name);
    require(AddressBookFile::create(folder() + "/" + file), file);
    std::cout << "created " << file << "\n";
    return 0;
}

int cmdShow(const Arguments &args) {
    args.expect(1, "BOOK");
    AddressBook book;
    require(openBook(args.positional[0], AddressBookFile::Mode::Read)->read(book), args.positional[0]);
    print(book);
    return 0;
}

int cmdAddPerson(const Arguments &args) {
    args.expect(1, "BOOK");
    Person p;
    p.name = args.option("name").value_or("");
    p.fax = args.option("fax").value_or("");
    p.company = args.option("company").value_or("");
    p.note = args.option("note").value_or("");
    p.written = static_cast<int64_t>(std::time(nullptr));
    std::vector<uint16_t> ids;
    require(openBook(args.positional[0], AddressBookFile::Mode::Write)->addPersons({p}, &ids), args.positional[0]);
    std::cout << "added person " << ids.at(0) << "\n";
    return 0;
}

int cmdAddGroup(const Arguments &args) {
    args.expect(1, "BOOK");
    Group g;
    g.name = args.option("name").value_or("");
    if (auto members = args.option("members")) {
        std::stringstream list(*members);
        std::string item;
        while (std::getline(list, item, ',')) g.members.push_back(parseId(item, "person"));
    }
    uint16_t id = 0;
    require(openBook(args.positional[0], AddressBookFile::Mode::Write)->addGroup(g, &id), args.positional[0]);
    std::cout << "added group " << id << "\n";
    return 0;
}

int cmdRemove(const Arguments &args, bool person) {
    args.expect(2, "BOOK and an id");
    uint16_t id = parseId(args.positional[1], person ? "person" : "group");
    auto file = openBook(args.positional[0], AddressBookFile::Mode::Write);
    require(person ? file->removePerson(id) : file->removeGroup(id), args.positional[0]);
    std::cout << "removed " << (person ? "person " : "group ") << id << "\n";
    return 0;
}

exchange::Format importFormat(const Arguments &args, const std::string &file) {
    if (auto f = args.option("format")) {
        if (auto format = exchange::parseFormat(*f)) return *format;
        usage("unknown format \"" + oneLine(*f) + "\" (csv or vcard)");
    }
    if (auto format = exchange::formatForFileName(file)) return *format;
    usage("say which format " + oneLine(file) + " has with --format");
}

exchange::ExportFormat exportFormat(const Arguments &args, const std::string &file) {
    if (auto f = args.option("format")) {
        if (auto format = exchange::parseExportFormat(*f)) return *format;
        usage("unknown format \"" + oneLine(*f) + "\" (csv, vcard21, vcard3 or vcard4)");
    }
    auto format = exchange::formatForFileName(file);
    if (!format) usage("say which format " + oneLine(file) + " has with --format");
    return *format == exchange::Format::Csv ? exchange::ExportFormat::Csv : exchange::ExportFormat::VCard4;
}

exchange::ImportOptions importOptions(const Arguments &args) {
    exchange::ImportOptions options;
    if (auto e = args.option("encoding")) {
        auto encoding = exchange::parseEncoding(*e);
        if (!encoding) usage("unknown encoding \"" + oneLine(*e) + "\" (utf-8, utf-16, windows-1252 or latin-1)");
        options.csv.encoding = *encoding;
    }
    if (auto d = args.option("delimiter")) {
        options.csv.delimiter = exchange::parseDelimiter(*d);
        if (!options.csv.delimiter) usage("--delimiter takes \",\", \";\" or tab");
    }
    if (auto c = args.option("columns")) {
        Status s = exchange::parseColumns(*c, options.csv.columns);
        if (!s.ok()) usage("--columns: " + s.message);
    }
    options.csv.header = args.flags.count("header") > 0;
    if (options.csv.header && options.csv.columns.empty()) usage("--header goes with --columns");
    return options;
}

std::string entries(size_t n, const char *one = "entry", const char *many = "entries") {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void listRefusals(const char *what, const std::vector<exchange::Refusal> &refusals) {
    for (const auto &r : refusals)
        std::cout << what << ": line " << r.line << " (" << shown(r.name.empty() ? "no name" : r.name) << "): "
                  << shown(r.why) << "\n";
}

int cmdImport(const Arguments &args) {
    args.expect(2, "BOOK and FILE");
    const std::string &source = args.positional[1];
    exchange::Format format = importFormat(args, source);
    exchange::ImportOptions options = importOptions(args);
    if (format == exchange::Format::VCard && (!options.csv.columns.empty() || options.csv.delimiter))
        usage("--columns and --delimiter are for CSV files");
    std::string text = readInput(source);
    exchange::ImportReading reading;
    require(exchange::readImport(text, format, options, reading), oneLine(source));
    const auto now = static_cast<int64_t>(std::time(nullptr));
    for (auto &e : reading.entries) e.person.written = now;

    const bool skipInvalid = args.flags.count("skip-invalid") > 0, skipExisting = args.flags.count("skip-existing") > 0;
    auto file = openBook(args.positional[0], AddressBookFile::Mode::Write);
    AddressBookFile::ImportSummary summary;
    Status s = exchange::importInto(*file, reading, skipInvalid, skipExisting, summary);
    listRefusals(skipInvalid ? "skipped" : "not valid", reading.invalid);
    if (!s.ok() && s.code == PELM_ERR_INVALID_ARGUMENT && !reading.invalid.empty() && !skipInvalid)
        throw Failure{oneLine(source) + ": " + s.message + "; --skip-invalid imports the " +
                      entries(reading.entries.size(), "valid one", "valid ones") + " and lists what it skips"};
    if (!s.ok() && s.code == PELM_ERR_EXISTS && !reading.existing.empty() && !skipExisting) {
        listRefusals("already there", reading.existing);
        throw Failure{args.positional[0] + ": " + s.message + "; --skip-existing imports the others" + codeText(s.code)};
    }
    require(s, args.positional[0] + ": nothing was imported: " + oneLine(source));
    std::cout << "imported " << entries(summary.added);
    if (summary.skipped) std::cout << ", " << summary.skipped << " already there";
    if (summary.groupsMade) std::cout << ", " << summary.groupsMade << " new groups";
    if (!reading.invalid.empty()) std::cout << ", " << reading.invalid.size() << " not valid skipped";
    if (!reading.withoutFax.empty())
        std::cout << "; "
                  << (format == exchange::Format::Csv ? entries(reading.withoutFax.size(), "row", "rows")
                                                      : entries(reading.withoutFax.size(), "card", "cards"))
                  << " without a fax number passed over";
    std::cout << "\n";
    return 0;
}

int cmdExport(const Arguments &args) {
    args.expect(2, "BOOK and FILE");
    const std::string &target = args.positional[1];
    exchange::ExportFormat format = exportFormat(args, target);
    AddressBook book;
    require(openBook(args.positional[0], AddressBookFile::Mode::Read)->read(book), args.positional[0]);
    auto all = exchange::exportEntries(book);
    writeOutput(target, exchange::writeExport(all, format));
    if (target != "-") std::cout << "exported " << entries(all.size()) << "\n";
    return 0;
}

DeviceSettings settingsWithDevice() {
    DeviceSettings settings;
    require(DeviceSettings::load(settings), "");
    if (!settings.hasDevice()) throw Failure{"no device is set up; use: pelmora-abook device setup ADDRESS:PORT"};
    return settings;
}

int cmdDevice(const std::vector<std::string> &rest) {
    if (rest.empty()) usage("device needs setup, show, status or read");
    const std::string sub = rest[0];
    // Each device command with the options it takes.
    static const std::map<std::string, std::set<std::string>> kOptions = {
        {"setup", {"fingerprint", "timeout-ms"}}, {"show", {}}, {"status", {}}, {"read", {"password-file"}}};
    auto known = kOptions.find(sub);
    if (known == kOptions.end()) usage("unknown device command \"" + oneLine(sub) + "\"");
    Arguments args("device " + sub, {rest.begin() + 1, rest.end()}, known->second, {});
    if (sub == "setup") {
        args.expect(1, "ADDRESS:PORT");
        DeviceSettings settings;
        require(DeviceSettings::load(settings), "");
        DeviceSettings candidate = settings;
        if (!DeviceSettings::parseAddress(args.positional[0], candidate.host, candidate.port))
            usage("\"" + oneLine(args.positional[0]) +
                  "\" is not a numeric ADDRESS:PORT: only a numeric address is taken, such as 127.0.0.1:PORT or "
                  "[::1]:PORT, not a host name such as localhost");
        if (auto t = args.option("timeout-ms")) {
            if (t->empty() || t->size() > 6 || t->find_first_not_of("0123456789") != std::string::npos ||
                std::stol(*t) < DeviceSettings::kMinTimeoutMs || std::stol(*t) > DeviceSettings::kMaxTimeoutMs)
                usage("--timeout-ms takes 100 to 120000");
            candidate.timeoutMs = static_cast<int>(std::stol(*t));
        }
        std::optional<std::string> expected;
        if (auto fp = args.option("fingerprint")) {
            expected = normalizeFingerprint(*fp);
            if (!expected) usage("\"" + oneLine(*fp) + "\" is not a SHA-256 fingerprint");
        }
        std::string seen;
        bool readable = false;
        require(DeviceClient(candidate).probe(seen, readable), candidate.address());
        if (expected && seen != *expected)
            throw Failure{"the device at " + candidate.address() + " shows the certificate " + seen +
                          ", not the expected " + *expected + "; nothing was changed"};
        candidate.fingerprint = seen;
        require(candidate.save(), "");
        std::cout << "device " << candidate.address() << " set up\ncertificate " << seen << "\n"
                  << (readable ? "its address book can be read\n" : "its address book cannot be read now\n");
        return 0;
    }
    if (sub == "show") {
        args.expect(0, "no arguments");
        DeviceSettings settings;
        require(DeviceSettings::load(settings), "");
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
        require(DeviceClient(settings).getStatus(readable), "");
        std::cout << (readable ? "readable\n" : "not readable now\n");
        return 0;
    }
    if (sub == "read") {
        args.expect(0, "no arguments");
        DeviceSettings settings = settingsWithDevice();
        std::string password = readPassword(args);
        AddressBook book;
        Status s = DeviceClient(settings).readAddressBook(password, book);
        OPENSSL_cleanse(password.data(), password.size());
        require(s, "");
        print(book);
        return 0;
    }
    throw std::logic_error("device command " + sub + " has no action");
}

int run(int argc, char **argv) {
    std::vector<std::string> all(argv + 1, argv + argc);
    if (all.empty()) usage("no command given");
    const std::string command = all[0];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return 0;
    }
    std::vector<std::string> rest(all.begin() + 1, all.end());
    if (command == "device") return cmdDevice(rest);
    // Each command with the options (with a value, and flags) it takes.
    struct Command {
        std::set<std::string> valued, flags;
        std::function<int(const Arguments &)> run;
    };
    static const std::map<std::string, Command> kCommands = {
        {"where", {{}, {}, cmdWhere}},
        {"list", {{}, {}, cmdList}},
        {"create", {{}, {}, cmdCreate}},
        {"show", {{}, {}, cmdShow}},
        {"add-person", {{"name", "fax", "company", "note"}, {}, cmdAddPerson}},
        {"add-group", {{"name", "members"}, {}, cmdAddGroup}},
        {"remove-person", {{}, {}, [](const Arguments &a) { return cmdRemove(a, true); }}},
        {"remove-group", {{}, {}, [](const Arguments &a) { return cmdRemove(a, false); }}},
        {"import", {{"format", "encoding", "delimiter", "columns"}, {"skip-existing", "skip-invalid", "header"}, cmdImport}},
        {"export", {{"format"}, {}, cmdExport}},
    };
    auto found = kCommands.find(command);
    if (found == kCommands.end()) usage("unknown command \"" + oneLine(command) + "\"");
    return found->second.run(Arguments(command, rest, found->second.valued, found->second.flags));
}

}  // namespace
}  // namespace pelmora::abook

int main(int argc, char **argv) {
    try {
        return pelmora::abook::run(argc, argv);
    } catch (const pelmora::abook::Failure &f) {
        std::cerr << "pelmora-abook: " << pelmora::abook::oneLine(f.message) << "\n";
        return f.exitCode;
    } catch (const std::exception &e) {
        std::cerr << "pelmora-abook: " << pelmora::abook::oneLine(e.what()) << "\n";
        return 1;
    }
}
