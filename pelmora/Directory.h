#pragma once
/*
 * The company directory: persons and groups of an LDAP server, searched on the server as the
 * user types and never downloaded whole. A C++ interface beside the C interface of Pelmora.h;
 * the picker, the editor and pelmora-abook use it.
 *
 * Connection
 *   ldap://HOST[:PORT]   StartTLS before anything else is sent; a server that refuses it is
 *                        an error, unless the settings say "plain": true, which is the only
 *                        way a password (or a search) ever goes over a connection without TLS.
 *   ldaps://HOST[:PORT]  TLS from the first byte.
 *   The server's certificate must be valid for HOST and signed by a CA of the system's store,
 *   or of the settings' "caFile" when one is given; nothing in ldap.conf or .ldaprc weakens
 *   that. Opening (connection, TLS, bind, the check of the base) takes at most "timeoutMs"
 *   in all, and a search waits at most that long for each answer.
 *   Anonymous when "bindDn" is empty, else a simple bind with the password of the password
 *   file.
 *
 * Settings, per user: $PELMORA_DIRECTORY_SETTINGS when set, else
 *   $XDG_CONFIG_HOME/pelmora/directory.json (else $HOME/.config/pelmora/directory.json); when
 *   the user has none, the administrator's /etc/pelmora/directory.json
 *   ($PELMORA_SYSTEM_DIRECTORY_SETTINGS when set). A JSON object:
 *     "format": 1, "uri", "base", "filter" (optional, ANDed with what persons must match),
 *     "bindDn", "passwordFile" (the bind password, its first line; the file must not be
 *     readable by others than its owner and group), "caFile", "plain", "timeoutMs",
 *     "sizeLimit" (most entries one search shows), "pageSize",
 *     "attributes": {"name": ["displayName", "cn"], "fax": "facsimileTelephoneNumber",
 *                    "company": "o", "note": ["description", "title"]}
 *   For a list, the first attribute an entry has gives the field. The password itself is
 *   never in the settings, never in a message.
 *
 * Search
 *   Persons are entries with a fax number that match "filter"; groups are groupOfNames and
 *   groupOfUniqueNames entries. A search text matches persons by substring of any name
 *   attribute or the fax number, groups by substring of cn; it is escaped (RFC 4515), so no
 *   text changes what the filter does. Results come in pages (the simple paged results
 *   control) until "sizeLimit" or the server's own limit is reached, which the result tells.
 *
 * Threads: one Directory is used by one thread at a time; the cancel flag may be set from any.
 */
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/core/Status.h"

namespace pelmora::directory {

// Codes of the directory's failures (Status::code).
inline constexpr int32_t kNotSetUp = 0x20000040;      // no settings file, user's or system's
inline constexpr int32_t kBadSettings = 0x20000041;   // a settings or password file that cannot be used
inline constexpr int32_t kUnreachable = 0x20000042;   // no connection to the server
inline constexpr int32_t kTimedOut = 0x20000043;      // the server did not answer in time
inline constexpr int32_t kTls = 0x20000044;           // TLS refused or the certificate not trusted
inline constexpr int32_t kBindRefused = 0x20000045;   // wrong bind DN or password, or bind not allowed
inline constexpr int32_t kNoBase = 0x20000046;        // the search base does not exist
inline constexpr int32_t kServerError = 0x20000047;   // any other answer of the server
inline constexpr int32_t kCancelled = 0x20000048;     // the cancel flag was set

struct Attributes {
    std::vector<std::string> name{"displayName", "cn"};
    std::string fax = "facsimileTelephoneNumber";
    std::string company = "o";
    std::vector<std::string> note{"description", "title"};
};

struct Settings {
    static constexpr int kDefaultTimeoutMs = 5000, kMinTimeoutMs = 100, kMaxTimeoutMs = 120000;
    static constexpr int kDefaultSizeLimit = 500, kMaxSizeLimit = 100000;
    static constexpr int kDefaultPageSize = 250;

    std::string uri, base, filter, bindDn, passwordFile, caFile;
    bool plain = false;
    int timeoutMs = kDefaultTimeoutMs;
    int sizeLimit = kDefaultSizeLimit;
    int pageSize = kDefaultPageSize;
    Attributes attributes;

    // The user's file, else the system's; `from` is the file read. kNotSetUp when neither is.
    static Status load(Settings &settings, std::string *from = nullptr);
    // Checks every field; the message names the first that is wrong.
    Status check() const;
    // Writes the user's file as a whole, private to the user.
    Status save() const;
    static std::optional<std::string> userFilePath();
    static std::string systemFilePath();
    // Where the user's copy of a bind password is kept (beside the user's settings file).
    static std::optional<std::string> userPasswordPath();
};

// The bind password: written into a file of the user's own (0600; Settings::userPasswordPath
// is where setup keeps it), never half-written; read from a password file only when no one
// but its owner and group can read it.
Status savePassword(const std::string &password, const std::string &path);
Status readPasswordFile(const std::string &path, std::string &password);

// One person or group as the picker shows it.
struct Entry {
    std::string dn;
    std::string name, fax, company, note;
    bool group = false;
};

struct Result {
    std::vector<Entry> entries;  // sorted as the picker sorts: name, then fax, Z to A
    // More entries match than `entries` holds: our size limit or the server's was reached.
    bool more = false;
};

// RFC 4515: a value that stands for itself inside a filter. Besides * ( ) \ and NUL, every
// byte outside printable ASCII is written as \XX, which the server reads as the same bytes.
std::string escapeFilterValue(std::string_view value);
// The filter of a search for `text` (empty: every person and group).
std::string searchFilter(const Settings &settings, std::string_view text);
// "more than N found; type more to narrow"
std::string moreFoundText(size_t shown);

class Directory {
public:
    // Connects, secures and binds; the message of a failure is one line for the user.
    static Status open(const Settings &settings, std::unique_ptr<Directory> &directory);
    ~Directory();
    Directory(const Directory &) = delete;
    Directory &operator=(const Directory &) = delete;

    // Persons and groups matching `text`. A set `cancel` abandons the search on the server
    // and answers kCancelled within a few milliseconds.
    Status search(std::string_view text, Result &result, const std::atomic<bool> *cancel = nullptr);
    // The persons of a group entry (found by search) that have a fax number, sorted as a
    // search's; members that are gone or have no fax number are left out.
    Status members(const Entry &group, std::vector<Entry> &persons, const std::atomic<bool> *cancel = nullptr);

    const Settings &settings() const { return settings_; }

private:
    struct Connection;
    Directory(Settings settings, std::unique_ptr<Connection> connection);
    Settings settings_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace pelmora::directory
