/*
 * Finds, reads, checks and writes the JSON file with the directory settings, and keeps the bind
 * password in a file of its own. Loading takes the user's file and turns to the system's only when
 * the first does not exist or has no known place; a user file that is there but broken is an
 * error. Saving goes to the user's path alone. Loading and saving apply the same check, so both
 * hold to the same limits. Settings and password are written by one routine that replaces the
 * target by a rename.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "pelmora/Directory.h"
#include "platform/system/BaseFolders.h"

namespace pelmora::directory {
namespace {

constexpr int kFormat = 1;
constexpr const char *kUserVariable = "PELMORA_DIRECTORY_SETTINGS";
constexpr const char *kSystemVariable = "PELMORA_SYSTEM_DIRECTORY_SETTINGS";

Status bad(const std::string &path, const std::string &why) {
    return Status::failure(kBadSettings, "the directory settings " + path + " cannot be used: " + why);
}

std::optional<std::string> env(const char *name) {
    const char *v = std::getenv(name);
    // A variable set to an empty string counts as unset, so callers go on to their default path.
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// An attribute description as a filter may name it: a name or numeric OID, with options.
bool isAttribute(const std::string &a) {
    if (a.empty() || a.size() > 128) return false;
    // searchFilter puts these names into its filter unescaped, so the permitted characters must
    // leave out parentheses, "=" and "*".
    for (char c : a)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ';')) return false;
    return true;
}

// A filter in parentheses whose parentheses pair up outside escapes; what it means is the
// server's to judge, but it cannot close the filter it is put into.
bool isWholeFilter(const std::string &f) {
    if (f.size() < 3 || f.front() != '(' || f.back() != ')') return false;
    int depth = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        auto u = static_cast<unsigned char>(f[i]);
        if (u < 0x20) return false;
        if (f[i] == '(') ++depth;
        if (f[i] == ')' && --depth < 0) return false;
        // Depth 0 before the last character means the first filter has already closed:
        // "(a=1)(b=2)" is refused at index 4, although its parentheses pair up.
        if (depth == 0 && i + 1 < f.size()) return false;
    }
    return depth == 0;
}

bool readList(const nlohmann::json &j, std::vector<std::string> &out) {
    // A single string is taken as a list of one, while an empty array is refused. Collecting into
    // a local list leaves `out` untouched when a later element has the wrong type.
    std::vector<std::string> list;
    if (j.is_string()) {
        list.push_back(j.get<std::string>());
    } else if (j.is_array() && !j.empty()) {
        for (const auto &v : j) {
            if (!v.is_string()) return false;
            list.push_back(v.get<std::string>());
        }
    } else {
        return false;
    }
    out = std::move(list);
    return true;
}

// The folder and its missing parents, private to the user.
bool makeFolders(const std::string &path, std::string &why) {
    // Starting at 1 passes over the leading slash. For "/a/b" the first round makes "/a"; the
    // second finds no further slash, so substr yields the whole path and the loop ends there.
    // Folders that exist already are accepted with the mode they have.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            why = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) return true;
    }
}

bool writeFile(const std::string &path, const std::string &data, std::string &why) {
    std::string folder = path.substr(0, path.rfind('/'));
    if (!folder.empty() && !makeFolders(folder, why)) return false;
    // The temporary file lies beside the target, so the rename stays within one file system and
    // replaces the old file in one step; a reader sees either the old content or the new.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());  // 0600
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    bool good = true;
    while (good && done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write may take only part of the data, so the loop goes on from `done`. Zero bytes
        // written counts as failure, or the loop might never end.
        good = n > 0;
        if (good) done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename gives it the final name; otherwise a crash
    // could leave that name on an incomplete file.
    good = good && ::fsync(fd) == 0;
    // close stands first in the condition so that it runs even after a failed write, and its own
    // failure counts too.
    good = ::close(fd) == 0 && good;
    if (!good || ::rename(temp.c_str(), path.c_str()) != 0) {
        // The reason is taken before unlink, which may change errno.
        why = std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Without the variable or a base folder there is no user path: load then goes on to the system
// file, while save fails.
std::optional<std::string> Settings::userFilePath() {
    if (auto v = env(kUserVariable)) return v;
    auto config = vdz::system::xdgBaseFolder("XDG_CONFIG_HOME", vdz::system::homeFolderFromEnvironment(), ".config");
    if (!config) return std::nullopt;
    return (*config / "pelmora" / "directory.json").lexically_normal().string();
}

std::string Settings::systemFilePath() {
    if (auto v = env(kSystemVariable)) return *v;
    return "/etc/pelmora/directory.json";
}

std::optional<std::string> Settings::userPasswordPath() {
    auto settings = userFilePath();
    if (!settings) return std::nullopt;
    // The password lies beside the settings, also when the variable moves them: "/x/my.json" gives
    // "/x/directory-password". Without a slash, npos + 1 wraps to 0 and the bare file name is
    // left.
    return settings->substr(0, settings->rfind('/') + 1) + "directory-password";
}

Status Settings::check() const {
    auto wrong = [](const std::string &why) { return Status::failure(kBadSettings, why); };
    if (uri.rfind("ldap://", 0) != 0 && uri.rfind("ldaps://", 0) != 0)
        return wrong("the directory's address must begin with ldap:// or ldaps://");
    for (char c : uri)
        if (static_cast<unsigned char>(c) <= 0x20 || c == ',') return wrong("the directory's address names one server");
    if (base.empty()) return wrong("no search base is given");
    // An empty filter is allowed and leaves searchFilter with its own conditions.
    if (!filter.empty() && !isWholeFilter(filter))
        return wrong("the filter must be one filter in parentheses, such as (objectClass=inetOrgPerson)");
    // The two sides differ exactly when one of the pair is given without the other; both or
    // neither passes.
    if (bindDn.empty() != passwordFile.empty()) return wrong("a bind DN needs a password file, and a password file a bind DN");
    if (timeoutMs < kMinTimeoutMs || timeoutMs > kMaxTimeoutMs) return wrong("the time-out must be 100 to 120000 ms");
    if (sizeLimit < 1 || sizeLimit > kMaxSizeLimit) return wrong("the size limit must be 1 to 100000");
    if (pageSize < 1 || pageSize > 10000) return wrong("the page size must be 1 to 10000");
    std::vector<std::string> all = attributes.name;
    all.insert(all.end(), attributes.note.begin(), attributes.note.end());
    all.push_back(attributes.fax);
    all.push_back(attributes.company);
    // Fax and company must not be empty, since isAttribute refuses an empty string.
    for (const auto &a : all)
        if (!isAttribute(a)) return wrong("\"" + a + "\" is not an attribute name");
    return Status::success();
}

Status Settings::load(Settings &settings, std::string *from) {
    // Starting from the defaults gives a key missing from the file its default instead of the
    // caller's earlier value. After a failure the object may be partly filled.
    settings = Settings{};
    std::string path;
    std::ifstream in;
    if (auto user = userFilePath()) {
        in.open(*user, std::ios::binary);
        // errno must be read straight after the open, before another call can change it. Only
        // ENOENT leads on to the system file.
        if (!in && errno != ENOENT) return bad(*user, std::strerror(errno));
        if (in) path = *user;
    }
    if (path.empty()) {
        std::string system = systemFilePath();
        in.clear();
        in.open(system, std::ios::binary);
        if (!in && errno != ENOENT) return bad(system, std::strerror(errno));
        if (!in)
            return Status::failure(kNotSetUp, "no directory is set up; use: pelmora-abook directory setup URI --base DN");
        path = system;
    }
    // Set before the content is parsed, so the caller learns which file was meant even when it is
    // then refused.
    if (from) *from = path;
    std::stringstream text;
    text << in.rdbuf();
    // The last argument turns parse exceptions off; broken text comes back as a discarded value
    // instead.
    auto j = nlohmann::json::parse(text.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return bad(path, "it is not a JSON object");
    // The order matters: operator[] on a non-const object would insert a missing key, and get
    // would throw on a value that is not a number.
    if (!j.contains("format") || !j["format"].is_number_integer() || j["format"].get<int64_t>() != kFormat)
        return bad(path, "unknown format");
    // A null text counts as missing and keeps the default, whereas `number` below refuses null as
    // a wrong type.
    auto text_ = [&](const char *key, std::string &field) {
        if (!j.contains(key) || j[key].is_null()) return true;
        if (!j[key].is_string()) return false;
        field = j[key].get<std::string>();
        return true;
    };
    auto number = [&](const char *key, int &field) {
        if (!j.contains(key)) return true;
        if (!j[key].is_number_integer()) return false;
        auto v = j[key].get<int64_t>();
        // This bound only makes the cast to int fit; the real ranges are for check to apply. A
        // pageSize of 20000 passes here and is refused there.
        if (v < 0 || v > 1000000) return false;
        field = static_cast<int>(v);
        return true;
    };
    if (!text_("uri", settings.uri) || !text_("base", settings.base) || !text_("filter", settings.filter) ||
        !text_("bindDn", settings.bindDn) || !text_("passwordFile", settings.passwordFile) ||
        !text_("caFile", settings.caFile) || !number("timeoutMs", settings.timeoutMs) ||
        !number("sizeLimit", settings.sizeLimit) || !number("pageSize", settings.pageSize))
        return bad(path, "a field has the wrong type");
    if (j.contains("plain")) {
        if (!j["plain"].is_boolean()) return bad(path, "plain must be true or false");
        settings.plain = j["plain"].get<bool>();
    }
    if (j.contains("attributes")) {
        const auto &a = j["attributes"];
        if (!a.is_object()) return bad(path, "attributes must be an object");
        // A list from the file replaces the default list as a whole; the two are not merged.
        if ((a.contains("name") && !readList(a["name"], settings.attributes.name)) ||
            (a.contains("note") && !readList(a["note"], settings.attributes.note)) ||
            (a.contains("fax") && !a["fax"].is_string()) || (a.contains("company") && !a["company"].is_string()))
            return bad(path, "an attribute mapping has the wrong type");
        if (a.contains("fax")) settings.attributes.fax = a["fax"].get<std::string>();
        if (a.contains("company")) settings.attributes.company = a["company"].get<std::string>();
    }
    if (Status s = settings.check(); !s.ok()) return bad(path, s.message);
    return Status::success();
}

Status Settings::save() const {
    auto path = userFilePath();
    if (!path) return Status::failure(kBadSettings, "no directory settings file: no home folder is known");
    if (Status s = check(); !s.ok()) return s;
    // The library turns a brace list of pairs that each begin with a string into an object, so
    // every entry must keep that shape.
    nlohmann::json j = {{"format", kFormat},
                        {"uri", uri},
                        {"base", base},
                        {"filter", filter},
                        {"bindDn", bindDn},
                        {"passwordFile", passwordFile},
                        {"caFile", caFile},
                        {"plain", plain},
                        {"timeoutMs", timeoutMs},
                        {"sizeLimit", sizeLimit},
                        {"pageSize", pageSize},
                        {"attributes",
                         {{"name", attributes.name},
                          {"fax", attributes.fax},
                          {"company", attributes.company},
                          {"note", attributes.note}}}};
    std::string why;
    if (!writeFile(*path, j.dump(2) + "\n", why)) return bad(*path, "cannot write it: " + why);
    return Status::success();
}

Status savePassword(const std::string &password, const std::string &path) {
    std::string why;
    // The temporary file's 0600 mode survives the rename, so the result meets readPasswordFile's
    // mode test even where it replaces a file open to others.
    if (!writeFile(path, password + "\n", why))
        return Status::failure(kBadSettings, "cannot keep the bind password in " + path + ": " + why);
    return Status::success();
}

Status readPasswordFile(const std::string &path, std::string &password) {
    auto refuse = [&](const std::string &why) {
        return Status::failure(kBadSettings, "the bind password file " + path + " cannot be used: " + why);
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) return refuse(std::strerror(errno));
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("it is not a file");
    // Any permission for others is enough to refuse, while group bits are not looked at: 0640
    // passes and 0644 does not. stat follows links, so the target's mode counts.
    if (st.st_mode & S_IRWXO) return refuse("others can read it; make it private (chmod o-rwx)");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Only the first line is the password, and one carriage return at its end is dropped:
    // "abc\r\n" gives "abc". Spaces stay.
    if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    password = std::move(text);
    return Status::success();
}

}  // namespace pelmora::directory
