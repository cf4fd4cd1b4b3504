// pelmora-abook: keeps the address books of the computer and sets up the fax device.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

#include "pelmora/core/AddressBookFile.h"
#include "pelmora/core/Locations.h"
#include "pelmora/exchange/Exchange.h"
#include "pelmora/tools/abook/Command.h"

namespace pelmora::abook {
namespace {

// Printed by run for "help", "--help" and "-h". It is plain text beside kCommands, not built from
// it, so a command or option added to that table has to be added here as well. The device and
// directory sections describe arguments that run doesn't check itself: it hands those commands on
// to separate programs.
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
  device jobs [--json] [--password-file FILE]
                                          the device's faxes, newest first, with each
                                          recipient's status, tries, pages and reason
  device job ID [--json] [--password-file FILE]      one of them
  device cancel ID [--password-file FILE] cancel what of it is not sent yet
  device resend ID (--failed | --recipient N...) [--password-file FILE]
                                          send it again to the recipients that failed, or to
                                          those numbered N (from 1, as "device job" lists them)

The company directory (LDAP):
  directory setup URI --base DN [--bind-dn DN --password-file FILE] [--filter F] [--ca-file F]
        [--plain] [--timeout-ms N] [--size-limit N] [--name A,A] [--fax A] [--company A] [--note A,A]
                                          URI is ldap://HOST[:PORT] (StartTLS) or ldaps://;
                                          the server's certificate is checked against the
                                          system's CAs or the CA file; --plain goes without
                                          TLS (a password too); the connection is tried before
                                          the settings are kept; the password is copied into
                                          a file only the user can read
  directory show                          print the settings and the file they came from
  directory search TEXT                   print the persons and groups that match
  directory members DN                    print a group's members with a fax number
  The user's settings are $XDG_CONFIG_HOME/pelmora/directory.json; without them the
  administrator's /etc/pelmora/directory.json is read.

Environment: PELMORA_ADDRESS_BOOK_DIR (the folder), PELMORA_SETTINGS (the settings file).
)";

// Turns a missing folder into a Failure that carries the reason, so callers can use the returned
// path without a test. The folder is looked up again on each call.
std::string folder() {
    std::string why;
    auto dir = addressBookDirectory(true, &why);
    if (!dir) throw Failure{"no address book folder: " + why};
    return *dir;
}

// A book named by the user: a path when it holds a slash, else a file of the folder.
std::string bookPath(const std::string &book) {
    // A path is taken exactly as typed: unlike a bare name it gets no extension added and doesn't
    // touch the address book folder, so "./office" stays "./office".
    if (book.find('/') != std::string::npos) return book;
    if (!isPlainFileName(book)) throw Failure{"\"" + oneLine(book) + "\" is not a file name of the address book folder"};
    return folder() + "/" + withBookExtension(book);
}

// Callers use the result with -> and no null test, so this relies on require not returning when
// the open failed. The caller owns the file object. The message names the book as the user typed
// it, not the resolved path.
std::unique_ptr<AddressBookFile> openBook(const std::string &book, AddressBookFile::Mode mode) {
    std::unique_ptr<AddressBookFile> file;
    require(AddressBookFile::open(bookPath(book), mode, file), book);
    return file;
}

// Accepts 1 to 65535 written in decimal digits alone, so signs, blanks and an empty text are
// refused. "007" gives 7, while "000007" is refused for its length.
uint16_t parseId(const std::string &text, const char *what) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        usage(std::string("bad ") + what + " id \"" + oneLine(text) + "\"");
    // At most five digits are left here, so stol can neither throw nor overflow, and the range
    // test below catches the rest: "70000" gets this far and is refused there, as is "0".
    long v = std::stol(text);
    if (v < 1 || v > 65535) usage(std::string("bad ") + what + " id \"" + text + "\"");
    return static_cast<uint16_t>(v);
}

// "-" selects standard output, and any other path goes to the exchange library's file writer.
void writeOutput(const std::string &path, const std::string &data) {
    if (path == "-") {
        // The flush comes before the test because buffered output may only fail when it is really
        // written; without it a full disk or a closed output could go unnoticed here.
        std::cout << data << std::flush;
        if (!std::cout) throw Failure{"cannot write to standard output"};
        return;
    }
    require(exchange::writeExportFile(path, data), "");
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
    // An empty result object means the folder could not be read, which is an error; a folder
    // without books gives an empty list, prints nothing and still returns 0.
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
    // The extension is added after the name has passed the check, and the extended name is the one
    // used in both the error and the success message, so the user sees the file name as created.
    std::string file = withBookExtension(name);
    require(AddressBookFile::create(folder() + "/" + file), file);
    std::cout << "created " << file << "\n";
    return 0;
}

int cmdShow(const Arguments &args) {
    args.expect(1, "BOOK");
    AddressBook book;
    // The file object is a temporary that lives until the end of this statement, so the book file
    // is already released when printing starts; print works from what read put into book.
    require(openBook(args.positional[0], AddressBookFile::Mode::Read)->read(book), args.positional[0]);
    print(book);
    return 0;
}

// Options left out become empty strings and are not checked here: whether a person without a name
// or fax number is acceptable is decided by addPersons, whose refusal is reported through require.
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
    // The new id is printed because remove-person and the --members option of add-group take
    // persons by id. addPersons works on lists, so the one person added has the first id.
    std::cout << "added person " << ids.at(0) << "\n";
    return 0;
}

int cmdAddGroup(const Arguments &args) {
    args.expect(1, "BOOK");
    Group g;
    g.name = args.option("name").value_or("");
    // The list is split at commas and each part must be a valid id: "3,7" gives 3 and 7, and
    // "3,,7" fails on the empty part. A comma at the very end adds no part, and an empty list
    // gives no members. Repeated ids are passed on as they are. All this happens before the book
    // is opened, so a bad id never gets as far as the file.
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

// Serves both remove-person and remove-group; the flag picks the wording and the call. The id is
// parsed first, so a malformed one is reported without opening the book for writing.
int cmdRemove(const Arguments &args, bool person) {
    args.expect(2, "BOOK and an id");
    uint16_t id = parseId(args.positional[1], person ? "person" : "group");
    auto file = openBook(args.positional[0], AddressBookFile::Mode::Write);
    require(person ? file->removePerson(id) : file->removeGroup(id), args.positional[0]);
    std::cout << "removed " << (person ? "person " : "group ") << id << "\n";
    return 0;
}

// An explicit --format wins over the file name, and an unknown value is an error instead of
// falling back to the name. The function ends in usage without a return value, so it depends on
// usage not returning.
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
    // A file name tells only CSV from vCard, so without --format any vCard name is written as
    // version 4; versions 2.1 and 3 have to be asked for with vcard21 or vcard3.
    return *format == exchange::Format::Csv ? exchange::ExportFormat::Csv : exchange::ExportFormat::VCard4;
}

// Starts from the library's defaults and changes only what the user gave, so an option left out
// keeps its default value. Each bad value ends in usage, before cmdImport has read any input.
exchange::ImportOptions importOptions(const Arguments &args) {
    exchange::ImportOptions options;
    if (auto e = args.option("encoding")) {
        auto encoding = exchange::parseEncoding(*e);
        if (!encoding) usage("unknown encoding \"" + oneLine(*e) + "\" (utf-8, utf-16, windows-1252 or latin-1)");
        options.csv.encoding = *encoding;
    }
    if (auto d = args.option("delimiter")) {
        // The parsed value is stored first and tested afterwards: an empty result means the text
        // was not a known delimiter. cmdImport also uses this field to see whether --delimiter was
        // given.
        options.csv.delimiter = exchange::parseDelimiter(*d);
        if (!options.csv.delimiter) usage("--delimiter takes \",\", \";\" or tab");
    }
    if (auto c = args.option("columns")) {
        Status s = exchange::parseColumns(*c, options.csv.columns);
        if (!s.ok()) usage("--columns: " + s.message);
    }
    options.csv.header = args.flags.count("header") > 0;
    // Without --columns the user has not said what the columns are, so --header alone is refused.
    // This also means that --header for a vCard file is stopped either here or by the --columns
    // test in cmdImport.
    if (options.csv.header && options.csv.columns.empty()) usage("--header goes with --columns");
    return options;
}

// Puts a count before the matching noun: 1 gives "1 entry", while 0 and 12 give "0 entries" and
// "12 entries". The two words can be replaced, as the import report does for rows, cards and
// "valid ones".
std::string entries(size_t n, const char *one = "entry", const char *many = "entries") {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Prints one line per refused entry to standard output, with its line number in the source so the
// user can find it. An entry without a name is shown as "no name" rather than as empty brackets.
void listRefusals(const char *what, const std::vector<exchange::Refusal> &refusals) {
    for (const auto &r : refusals)
        std::cout << what << ": line " << r.line << " (" << shown(r.name.empty() ? "no name" : r.name) << "): "
                  << shown(r.why) << "\n";
}

// Works in stages so that the cheap failures come first: options, then reading and parsing the
// whole source, and only then opening the book for writing. importInto does the writing, and what
// follows turns its status and the lists in reading into a report.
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
    // The entries hold copies of what they need: the file's memory goes to the writing.
    std::string().swap(text);
    // The time is taken once, so all entries of one import carry the same written time however
    // long the loop runs.
    const auto now = static_cast<int64_t>(std::time(nullptr));
    for (auto &e : reading.entries) e.person.written = now;

    const bool skipInvalid = args.flags.count("skip-invalid") > 0, skipExisting = args.flags.count("skip-existing") > 0;
    auto file = openBook(args.positional[0], AddressBookFile::Mode::Write);
    AddressBookFile::ImportSummary summary;
    // The status is not passed to require at once: the refusals are listed first, and two of the
    // failures get a message that names the option to get past them.
    Status s = exchange::importInto(*file, reading, skipInvalid, skipExisting, summary);
    // Invalid entries are listed whether the import went through or not; only the label differs,
    // "skipped" when --skip-invalid was given and "not valid" otherwise.
    listRefusals(skipInvalid ? "skipped" : "not valid", reading.invalid);
    // The code alone is not enough, as an invalid argument can have other causes. The hint appears
    // only if invalid entries were found and the option was not already given; otherwise the
    // failure falls through to the general require below.
    if (!s.ok() && s.code == PELM_ERR_INVALID_ARGUMENT && !reading.invalid.empty() && !skipInvalid)
        throw Failure{oneLine(source) + ": " + s.message + "; --skip-invalid imports the " +
                      entries(reading.entries.size(), "valid one", "valid ones") + " and lists what it skips"};
    if (!s.ok() && s.code == PELM_ERR_EXISTS && !reading.existing.empty() && !skipExisting) {
        listRefusals("already there", reading.existing);
        throw Failure{args.positional[0] + ": " + s.message + "; --skip-existing imports the others" + codeText(s.code)};
    }
    // Catches the failures the two cases above did not take. Past this line the import has
    // succeeded.
    require(s, args.positional[0] + ": nothing was imported: " + oneLine(source));
    // The summary is built from parts that are left out when their count is zero. With 12 added, 3
    // already there and 2 cards lacking a number it reads "imported 12 entries, 3 already there; 2
    // cards without a fax number passed over".
    std::cout << "imported " << entries(summary.added);
    if (summary.skipped) std::cout << ", " << summary.skipped << " already there";
    if (summary.groupsMade) std::cout << ", " << summary.groupsMade << " new groups";
    if (!reading.invalid.empty()) std::cout << ", " << reading.invalid.size() << " not valid skipped";
    if (!reading.withoutFax.empty())
        std::cout << "; "
                  << (format == exchange::Format::Csv ? entries(reading.withoutFax.size(), "row", "rows")
                                                      : entries(reading.withoutFax.size(), "card", "cards"))
                  << " without a fax number passed over";
    // The flush is required here: std::_Exit below runs no destructors and does not flush the
    // streams, so buffered text of this report would be lost.
    std::cout << "\n" << std::flush;
    // The import is committed and the program done: the memory it holds (the entries, the
    // book's pages, some 40 MB in over a hundred thousand blocks at 60,000 rows) is left for the
    // system to take back at once rather than freed block by block, which took a tenth of the
    // instructions of the whole import.
    std::_Exit(0);
}

int cmdExport(const Arguments &args) {
    args.expect(2, "BOOK and FILE");
    const std::string &target = args.positional[1];
    // Settled before the book is opened, so a target whose format can't be told fails without
    // reading anything.
    exchange::ExportFormat format = exportFormat(args, target);
    AddressBook book;
    require(openBook(args.positional[0], AddressBookFile::Mode::Read)->read(book), args.positional[0]);
    auto all = exchange::exportEntries(book);
    writeOutput(target, exchange::writeExport(all, format));
    // The count is left out when the target is standard output, where it would end up inside the
    // exported data.
    if (target != "-") std::cout << "exported " << entries(all.size()) << "\n";
    return 0;
}

// The device commands are a program of their own beside this one: the TLS library they need
// takes longer to load (libcrypto alone some 5 ms) than a small import takes to write.
[[noreturn]] void runDeviceCommand(char **argv, const char *program = "pelmora-abook-device") {
    char self[4096];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) throw Failure{std::string("cannot find this program's folder: ") + std::strerror(errno)};
    std::string helper(self, static_cast<size_t>(n));
    // Keeps everything up to and including the last slash, so the helper is looked for beside this
    // program and not along PATH: "/usr/bin/pelmora-abook" leads to
    // "/usr/bin/pelmora-abook-device". The helper gets the unchanged argv and therefore still sees
    // the word "device" or "directory" as its first argument.
    helper = helper.substr(0, helper.rfind('/') + 1) + program;
    ::execv(helper.c_str(), argv);
    // Reached only if execv failed, since on success the helper has replaced this process.
    throw Failure{"cannot run " + helper + ": " + std::strerror(errno)};
}

// Takes the arguments twice: all is used to choose and parse the commands handled here, and argv
// is kept for the helpers, which execv needs in its original form.
int run(char **argv, const std::vector<std::string> &all) {
    if (all.empty()) usage("no command given");
    const std::string command = all[0];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return 0;
    }
    std::vector<std::string> rest(all.begin() + 1, all.end());
    // These two calls do not return. They stand before the table, so a run that goes to a helper
    // neither builds the table nor checks the remaining arguments here.
    if (command == "device") runDeviceCommand(argv);
    if (command == "directory") runDeviceCommand(argv, "pelmora-abook-directory");
    // Each command with the options (with a value, and flags) it takes.
    struct Command {
        // Both sets have the same type, so the order of the braces in the table matters: options
        // that take a value first, then flags. Swapping them would still compile.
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
    // Arguments gets the two sets of the command found, which tell it which options take a value;
    // the handler's return value is passed back to runTool.
    return found->second.run(Arguments(command, rest, found->second.valued, found->second.flags));
}

}  // namespace
}  // namespace pelmora::abook

int main(int argc, char **argv) {
    // A run is short and a large import takes some 40 MB. Memory that malloc hands back to the
    // system on the way (a large block of its own, the top of the heap) costs a page fault for
    // each 4 KiB when it is needed again; kept, the file's text becomes room for the book's pages.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // The lambda carries argv along because runTool passes only the vector of strings, while run
    // needs the raw array for execv.
    return pelmora::abook::runTool(argc, argv,
                                   [argv](const std::vector<std::string> &all) { return pelmora::abook::run(argv, all); });
}
