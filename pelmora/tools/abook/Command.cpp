/*
 * Groundwork for a command line tool on address books: it parses options, reads input, prints a
 * book and turns errors into exit codes. Errors travel as thrown Failure values, which require
 * makes from a failed Status and usage makes with exit code 2. runTool catches them around the
 * command it is handed, writes one line to standard error and returns the code, so the helpers
 * that can throw belong inside that call.
 */
#include "pelmora/tools/abook/Command.h"

#include <cstdio>
#include <iostream>

#include "pelmora/exchange/Exchange.h"

namespace pelmora::abook {

// The cast keeps bytes from 0x80 up, so UTF-8 text passes unchanged while control characters
// become spaces.
std::string oneLine(const std::string &text) {
    std::string out;
    for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c);
    return out;
}

std::string codeText(int32_t code) {
    char buf[32];
    // The cast prints a negative code as its 32-bit pattern: -1 gives 0xFFFFFFFF.
    std::snprintf(buf, sizeof buf, " (code 0x%08X)", static_cast<unsigned>(code));
    return buf;
}

void require(const Status &s, const std::string &context) {
    if (!s.ok()) throw Failure{(context.empty() ? "" : context + ": ") + s.message + codeText(s.code)};
}

[[noreturn]] void usage(const std::string &why) { throw Failure{why + " (see pelmora-abook --help)", 2}; }

Arguments::Arguments(const std::string &command, const std::vector<std::string> &args,
                     const std::set<std::string> &valued, const std::set<std::string> &flagNames) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // A lone "-" or "--" is too short to be an option and stays positional; readInput takes
        // "-" as standard input.
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::string name = a.substr(2), value;
            bool inlineValue = false;
            // Only the first "=" splits, so "--note=a=b" gives the value "a=b".
            if (auto eq = name.find('='); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                inlineValue = true;
            }
            // A flag written with "=value" fails this test and is refused below unless its name
            // also takes a value.
            if (flagNames.count(name) && !inlineValue) {
                flags.insert(name);
            } else if (valued.count(name)) {
                if (!inlineValue) {
                    if (i + 1 >= args.size()) usage("--" + name + " needs a value");
                    // The next argument is taken whatever it looks like, even when it starts with
                    // "--".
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

void Arguments::expect(size_t count, const char *what) const {
    if (positional.size() != count) usage(std::string("expected ") + what);
}

std::optional<std::string> Arguments::option(const std::string &name) const {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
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
        // Checked after each block, so an endless stream stops at most one buffer past the limit;
        // exactly 64 MiB still passes.
        if (data.size() > (64u << 20)) throw Failure{"the standard input is larger than 64 MiB; that is no address book"};
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    if (std::ferror(stdin)) throw Failure{"cannot read the standard input"};
    return data;
}

// Line breaks and tabs stay visible as "\n" and "\t", which keeps each person or group on one
// output line.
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

int runTool(int argc, char **argv, const std::function<int(const std::vector<std::string> &args)> &run) {
    try {
        // Skips the program name, so argc must be at least 1.
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Failure &f) {
        std::cerr << "pelmora-abook: " << oneLine(f.message) << "\n";
        return f.exitCode;
    } catch (const std::exception &e) {
        std::cerr << "pelmora-abook: " << oneLine(e.what()) << "\n";
        return 1;
    }
}

}  // namespace pelmora::abook
