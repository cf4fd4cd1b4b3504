/*
 * Turns a desktop-file id into a program and its arguments. findDesktopFile searches the
 * application folders in order of precedence, readFile loads the text, and parse collects the keys
 * of one group into values_, still escaped. stringValue undoes the escapes at each read, so
 * commandLine works in a fixed order: unescape Exec, split it by the quoting rules, then expand
 * field codes. Expanding last keeps a Name or path with spaces inside one argument. Failures come
 * back as an empty optional, with a reason for callers that passed `error`.
 */
#include "platform/launch/DesktopEntry.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/system/BaseFolders.h"
#include "platform/system/System.h"

namespace vdz::launch {

namespace fs = std::filesystem;

namespace {


// Sub-folders are only tried where they exist, so an id with many dashes costs a few checks,
// not one per way of reading its dashes.
std::optional<fs::path> lookIn(const fs::path &folder, const std::string &rest, int depth) {
    // The undivided name is tried first, then each dash from the left as a folder border. For
    // "vendor-tools-editor.desktop" that means the file itself, then "tools-editor.desktop" inside
    // "vendor", then "editor.desktop" inside "vendor-tools". The error code overload makes an
    // unreadable folder count as a miss instead of throwing.
    std::error_code ec;
    fs::path direct = folder / rest;
    if (fs::is_regular_file(direct, ec)) return direct;
    // Limits the recursion to eight nested sub-folders, however many dashes the id has.
    if (depth >= 8) return std::nullopt;
    for (size_t dash = rest.find('-'); dash != std::string::npos; dash = rest.find('-', dash + 1)) {
        std::string sub = rest.substr(0, dash);
        // An empty name would search the same folder again, and the dot names would stay in it or
        // climb out of it.
        if (sub.empty() || sub == "." || sub == "..") continue;
        if (!fs::is_directory(folder / sub, ec)) continue;
        if (auto found = lookIn(folder / sub, rest.substr(dash + 1), depth + 1)) return found;
    }
    return std::nullopt;
}

// Returns a view into the caller's text, so the result must not outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Characters that may appear in an Exec argument only inside double quotes.
bool isReserved(char c) {
    switch (c) {
    case '"': case '\'': case '\\': case '>': case '<': case '~': case '|': case '&': case ';':
    case '$': case '*': case '?': case '#': case '(': case ')': case '`': case '\n': case '\r':
        return true;
    default:
        return false;
    }
}

bool isDroppedFieldCode(char c) {
    // Files, addresses (none are passed) and the deprecated codes.
    switch (c) {
    case 'f': case 'F': case 'u': case 'U': case 'd': case 'D': case 'n': case 'N': case 'v': case 'm':
        return true;
    default:
        return false;
    }
}

}  // namespace

std::vector<fs::path> applicationFolders() {
    std::vector<fs::path> out;
    // Goes in first, so a user's own entry hides a system entry with the same id.
    if (auto dataHome = system::xdgBaseFolder("XDG_DATA_HOME", system::homeDirectory(), ".local/share"))
        out.push_back(*dataHome / "applications");
    for (const auto &folder : system::xdgDataDirs()) out.push_back(folder / "applications");
    return out;
}

std::optional<fs::path> findDesktopFile(const std::string &desktopId) {
    const std::string suffix = ".desktop";
    // The length test also refuses an id that is nothing but the suffix.
    if (desktopId.size() <= suffix.size() || desktopId.compare(desktopId.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    // A slash would let the id name a path of its own, and a NUL would cut the path short when it
    // reaches the system as a C string.
    if (desktopId.find('/') != std::string::npos || desktopId.find('\0') != std::string::npos) return std::nullopt;
    for (const auto &folder : applicationFolders())
        if (auto found = lookIn(folder, desktopId, 0)) return found;
    return std::nullopt;
}

std::string unescapeValue(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as an ordinary character.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out.push_back(raw[i]);
            continue;
        }
        char next = raw[i + 1];
        switch (next) {
        case 's': out.push_back(' '); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case '\\': out.push_back('\\'); break;
        // Both characters are kept because splitExec has escapes of its own. In a file, \\$ inside
        // quotes becomes \$ here, and splitExec then reads that as a plain dollar sign.
        default:
            out.push_back('\\');
            out.push_back(next);
            break;
        }
        ++i;
    }
    return out;
}

std::optional<std::vector<ExecArgument>> splitExec(std::string_view exec, std::string *error) {
    auto fail = [&](const std::string &why) -> std::optional<std::vector<ExecArgument>> {
        if (error) *error = why;
        return std::nullopt;
    };
    std::vector<ExecArgument> args;
    size_t i = 0;
    const size_t n = exec.size();
    while (true) {
        while (i < n && (exec[i] == ' ' || exec[i] == '\t')) ++i;
        if (i == n) break;
        ExecArgument arg;
        // The opening quote alone makes this an argument, so "" yields one with empty text instead
        // of vanishing.
        if (exec[i] == '"') {
            arg.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                char c = exec[i];
                if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (c == '\\') {
                    if (i + 1 < n && (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' || exec[i + 1] == '\\')) {
                        arg.text.push_back(exec[i + 1]);
                        i += 2;
                        continue;
                    }
                    return fail("a backslash inside quotes escapes only \" ` $ \\");
                }
                if (c == '`' || c == '$') return fail(std::string("an unescaped ") + c + " inside quotes");
                arg.text.push_back(c);
                ++i;
            }
            if (!closed) return fail("a quote that is never closed");
            // Text directly after the closing quote, as in "a"b, is refused here; the reverse,
            // a"b", fails below because a quote is a reserved character.
            if (i < n && exec[i] != ' ' && exec[i] != '\t') return fail("an argument quoted only in part");
        } else {
            while (i < n && exec[i] != ' ' && exec[i] != '\t') {
                if (isReserved(exec[i])) return fail(std::string("the reserved character ") + exec[i] + " outside quotes");
                arg.text.push_back(exec[i]);
                ++i;
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text, std::string *error) {
    // Drops a UTF-8 byte order mark, which would otherwise stick to the first line and hide a
    // group header there.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    DesktopEntry entry;
    bool found = false, inEntry = false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Stepping one past the end after the last line is what ends the loop, since a start equal
        // to the size still reads one more, empty, line.
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view bare = trim(line);
        if (bare.empty() || bare.front() == '#') continue;
        if (bare.front() == '[') {
            // A repeated group is not allowed; only the first [Desktop Entry] counts.
            bool isEntry = bare == "[Desktop Entry]";
            inEntry = isEntry && !found;
            found = found || isEntry;
            continue;
        }
        if (!inEntry) continue;
        size_t eq = line.find('=');
        // Only the first equals sign divides the line, so "Exec=env A=b" gives the key "Exec" and
        // the value "env A=b".
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = line.substr(eq + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        if (key.empty()) continue;
        // emplace does not overwrite, so the first of two equal keys wins.
        entry.values_.emplace(std::string(key), std::string(value));
    }
    if (!found) {
        if (error) *error = "no [Desktop Entry] group";
        return std::nullopt;
    }
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::readFile(const fs::path &path, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path.string();
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    auto entry = parse(buffer.str(), error);
    // Only this route sets file_; an entry made by parse alone has an empty path, and %k then
    // expands to nothing.
    if (entry) entry->file_ = path;
    return entry;
}

std::optional<std::string> DesktopEntry::stringValue(const std::string &key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return unescapeValue(it->second);
}

// The comparison is exact: "True" and "1" both count as false.
bool DesktopEntry::booleanValue(const std::string &key) const {
    auto value = stringValue(key);
    return value && *value == "true";
}

std::optional<std::vector<std::string>> DesktopEntry::commandLine(std::string *error) const {
    auto fail = [&](const std::string &why) -> std::optional<std::vector<std::string>> {
        if (error) *error = why;
        return std::nullopt;
    };
    auto exec = stringValue("Exec");
    if (!exec || exec->empty()) return fail("no Exec key");
    // splitExec fills `error` itself, so its failure is passed on below without a new message.
    auto args = splitExec(*exec, error);
    if (!args) return std::nullopt;
    std::vector<std::string> out;
    for (const auto &arg : *args) {
        const std::string &t = arg.text;
        // A code that is the whole argument takes the argument with it. Inside a longer one only
        // the code goes: "--file=%f" becomes "--file=".
        if (t.size() == 2 && t[0] == '%' && isDroppedFieldCode(t[1])) continue;
        // Only a stand-alone %i can become two arguments; within other text it is dropped in the
        // loop below. Without an Icon value it adds nothing.
        if (t == "%i") {
            if (auto icon = stringValue("Icon"); icon && !icon->empty()) {
                out.push_back("--icon");
                out.push_back(*icon);
            }
            continue;
        }
        std::string expanded;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] != '%') {
                expanded.push_back(t[i]);
                continue;
            }
            if (i + 1 == t.size()) return fail("a lone % at the end of an argument");
            // Steps over the code together with its percent sign, so "%%f" gives "%f" and the f is
            // not taken for a field code.
            char code = t[++i];
            if (code == '%') expanded.push_back('%');
            else if (code == 'c') expanded += stringValue("Name").value_or("");
            else if (code == 'k') expanded += file_.string();
            else if (code == 'i' || isDroppedFieldCode(code)) continue;
            else return fail(std::string("the unknown field code %") + code);
        }
        out.push_back(std::move(expanded));
    }
    // Dropped codes can leave no arguments at all, as with an Exec of just "%f", and a first
    // argument of "" or of %c without a Name leaves an empty program name.
    if (out.empty() || out.front().empty()) return fail("no program in Exec");
    return out;
}

}  // namespace vdz::launch
