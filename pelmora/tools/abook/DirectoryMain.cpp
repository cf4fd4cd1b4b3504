// pelmora-abook-directory: the company directory commands of pelmora-abook, which runs this
// program for them (pelmora-abook directory setup|show|search ...), so that the other
// commands load no LDAP library.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "pelmora/Directory.h"
#include "pelmora/tools/abook/Command.h"

namespace pelmora::abook {
namespace {

using directory::Settings;

// Reads a numeric option, with the fallback when it is not given. Text that is not one to seven
// digits is refused before std::stol runs, so the conversion cannot throw or overflow; then the
// value must lie from low to high, both included.
int number(const Arguments &args, const std::string &name, int fallback, int low, int high) {
    auto t = args.option(name);
    if (!t) return fallback;
    if (t->empty() || t->size() > 7 || t->find_first_not_of("0123456789") != std::string::npos || std::stol(*t) < low ||
        std::stol(*t) > high)
        usage("--" + name + " takes " + std::to_string(low) + " to " + std::to_string(high));
    return static_cast<int>(std::stol(*t));
}

// Splits at commas and keeps each piece as typed, with its spaces. The loop condition includes the
// end of the text, so empty pieces are kept too: "cn,sn" gives two names, "cn," gives "cn" and an
// empty one, and an empty text gives one empty name.
std::vector<std::string> attributeList(const std::string &text) {
    std::vector<std::string> list;
    size_t from = 0;
    while (from <= text.size()) {
        size_t comma = text.find(',', from);
        if (comma == std::string::npos) comma = text.size();
        list.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
    return list;
}

// Hands the opened directory to the caller, who owns it; the connection lives as long as the
// pointer, which for the commands below is a single statement.
std::unique_ptr<directory::Directory> openDirectory(const Settings &settings) {
    std::unique_ptr<directory::Directory> d;
    require(directory::Directory::open(settings, d), "");
    return d;
}

void printEntries(const directory::Result &result) {
    for (const auto &e : result.entries) {
        // A group is shown with its DN, because that is what the members command takes as its
        // argument.
        if (e.group) {
            std::cout << "group  " << shown(e.name) << "  " << shown(e.dn) << "\n";
            continue;
        }
        std::cout << shown(e.name) << "  fax " << shown(e.fax);
        if (!e.company.empty()) std::cout << "  company " << shown(e.company);
        if (!e.note.empty()) std::cout << "  note " << shown(e.note);
        std::cout << "\n";
    }
    // When the result was cut short, the number of entries printed is not the number that match,
    // so another text replaces the plain count.
    if (result.more) std::cout << directory::moreFoundText(result.entries.size()) << "\n";
    else std::cout << result.entries.size() << " found\n";
}

int cmdDirectory(const std::vector<std::string> &rest) {
    if (rest.empty()) usage("directory needs setup, show or search");
    const std::string sub = rest[0];
    static const std::map<std::string, std::set<std::string>> kOptions = {
        {"setup",
         {"base", "bind-dn", "password-file", "filter", "ca-file", "timeout-ms", "size-limit", "page-size", "name",
          "fax", "company", "note"}},
        {"show", {}},
        {"search", {}},
        {"members", {}}};
    // Looked up before parsing, because the entry holds the options this command accepts; "plain"
    // is the one flag and belongs to setup alone.
    auto known = kOptions.find(sub);
    if (known == kOptions.end()) usage("unknown directory command \"" + oneLine(sub) + "\"");
    Arguments args("directory " + sub, {rest.begin() + 1, rest.end()}, known->second,
                   sub == "setup" ? std::set<std::string>{"plain"} : std::set<std::string>{});
    if (sub == "setup") {
        args.expect(1, "URI (ldap://HOST[:PORT] or ldaps://HOST[:PORT])");
        Settings s;
        s.uri = args.positional[0];
        s.base = args.option("base").value_or("");
        if (s.base.empty()) usage("directory setup needs --base DN");
        s.filter = args.option("filter").value_or("");
        s.bindDn = args.option("bind-dn").value_or("");
        s.caFile = args.option("ca-file").value_or("");
        s.plain = args.flags.count("plain") > 0;
        // Options left out fall back to the defaults of Settings, not to values from an earlier
        // setup: the settings are built anew each time.
        s.timeoutMs = number(args, "timeout-ms", Settings::kDefaultTimeoutMs, Settings::kMinTimeoutMs, Settings::kMaxTimeoutMs);
        s.sizeLimit = number(args, "size-limit", Settings::kDefaultSizeLimit, 1, Settings::kMaxSizeLimit);
        s.pageSize = number(args, "page-size", Settings::kDefaultPageSize, 1, 10000);
        // Name and note take a list of attributes, fax and company a single one. Without the
        // option, the attributes that Settings starts with stay.
        if (auto v = args.option("name")) s.attributes.name = attributeList(*v);
        if (auto v = args.option("note")) s.attributes.note = attributeList(*v);
        if (auto v = args.option("fax")) s.attributes.fax = *v;
        if (auto v = args.option("company")) s.attributes.company = *v;
        auto passwordFile = args.option("password-file");
        // The two sides differ exactly when one of the options is missing: with --bind-dn alone it
        // is false against true, and the command ends. Both or neither pass.
        if (s.bindDn.empty() != !passwordFile) usage("--bind-dn and --password-file go together");
        std::string password;
        if (passwordFile) {
            // The given file may be anyone's; the password is kept in a file of the user's own.
            std::string text = readInput(*passwordFile);
            if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
            // What remains of a CRLF line end after the cut at the line feed is not part of the
            // password.
            if (!text.empty() && text.back() == '\r') text.pop_back();
            password = text;
        }
        if (!s.caFile.empty() && s.caFile[0] != '/') usage("--ca-file takes an absolute path");
        // Tried before anything is kept, through a private trial copy of the password beside
        // the one kept, which takes its place only when the directory accepted it.
        std::string kept, trial;
        if (passwordFile) {
            auto path = Settings::userPasswordPath();
            if (!path) throw Failure{"no home folder is known to keep the bind password in"};
            kept = *path;
            // The trial file lies in the same folder as the kept one, so the later rename stays
            // within one file system and replaces the old file in one step.
            trial = kept + ".trial";
            // The settings name the trial file for now, so that opening the directory below uses
            // the new password and not the one kept from before.
            s.passwordFile = trial;
            Status saved = directory::savePassword(password, trial);
            std::fill(password.begin(), password.end(), '\0');
            require(saved, "");
        }
        // Removes the trial file when the scope is left from here on, also by an exception from
        // the steps below. It holds a reference to trial and is declared after it, so it is
        // destroyed first and the path is still valid. After a successful rename the file is no
        // longer there, and unlink has nothing to remove.
        struct TrialRemover {
            const std::string &path;
            ~TrialRemover() {
                if (!path.empty()) ::unlink(path.c_str());
            }
        } remover{trial};
        require(s.check(), "");
        // Only the attempt matters: the returned directory is dropped at once, and a failure ends
        // the command before the kept password or the stored settings are touched.
        openDirectory(s);
        if (!trial.empty()) {
            if (::rename(trial.c_str(), kept.c_str()) != 0)
                throw Failure{"cannot keep the bind password in " + kept + ": " + std::strerror(errno)};
            // Has to come before the save, or the stored settings would point to the trial file,
            // which no longer exists under that name.
            s.passwordFile = kept;
        }
        require(s.save(), "");
        std::cout << "directory " << s.uri << " set up in " << Settings::userFilePath().value_or("?") << "\nbase "
                  << s.base << "\n";
        return 0;
    }
    if (sub == "show") {
        args.expect(0, "no arguments");
        Settings s;
        std::string from;
        // Besides the settings, load reports where they came from, which is shown first.
        require(Settings::load(s, &from), "");
        std::cout << "settings " << from << "\naddress " << s.uri << (s.plain ? " (without TLS)" : "") << "\nbase " << s.base
                  << "\n";
        if (!s.filter.empty()) std::cout << "filter " << s.filter << "\n";
        std::cout << "bind " << (s.bindDn.empty() ? "anonymous" : s.bindDn + " (password in " + s.passwordFile + ")") << "\n";
        std::cout << "certificates " << (s.caFile.empty() ? "the system's CAs" : s.caFile) << "\ntime-out " << s.timeoutMs
                  << " ms\nsize limit " << s.sizeLimit << "\n";
        auto join = [](const std::vector<std::string> &l) {
            std::string t;
            // The separator is chosen by whether the text so far is empty, so "cn" and "sn" become
            // "cn,sn".
            for (const auto &a : l) t += (t.empty() ? "" : ",") + a;
            return t;
        };
        std::cout << "attributes name " << join(s.attributes.name) << ", fax " << s.attributes.fax << ", company "
                  << s.attributes.company << ", note " << join(s.attributes.note) << "\n";
        return 0;
    }
    if (sub == "search") {
        if (args.positional.size() > 1) usage("expected one search TEXT (in quotes when it has spaces)");
        Settings s;
        require(Settings::load(s), "");
        directory::Result result;
        // No search text is passed on as an empty one. The temporary directory lives until the end
        // of this statement, and the result is filled by then.
        require(openDirectory(s)->search(args.positional.empty() ? "" : args.positional[0], result), "");
        printEntries(result);
        return 0;
    }
    if (sub == "members") {
        args.expect(1, "a group's DN");
        Settings s;
        require(Settings::load(s), "");
        directory::Entry group;
        // The group is not looked up first: an entry with just the DN and the group mark is what
        // members gets.
        group.dn = args.positional[0];
        group.group = true;
        directory::Result result;
        // Only the entry list is filled here; the mark for further entries stays as Result sets it
        // at the start.
        require(openDirectory(s)->members(group, result.entries), "");
        printEntries(result);
        return 0;
    }
    // A command listed in kOptions but without a branch of its own would end up here.
    throw std::logic_error("directory command " + sub + " has no action");
}

int run(const std::vector<std::string> &all) {
    if (all.empty() || all[0] != "directory") usage("pelmora-abook-directory runs only the directory commands");
    return cmdDirectory({all.begin() + 1, all.end()});
}

}  // namespace
}  // namespace pelmora::abook

int main(int argc, char **argv) { return pelmora::abook::runTool(argc, argv, pelmora::abook::run); }
