#pragma once
// A slapd of the test's own: its configuration, mdb database, test CA and certificate in a
// private folder, listening on free loopback ports (ldap:// with StartTLS and ldaps://).
// The 100,000-person directory is made once per test run by the ctest fixture
// "directory_server" (this folder's DirectoryServer program) and shared by every test that
// needs it; small directories for one test are made by the test itself.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pelmora/Directory.h"

namespace vdz::directorytest {

inline constexpr const char *kBase = "dc=vuruzo,dc=test";
inline constexpr const char *kReaderDn = "uid=reader,ou=people,dc=vuruzo,dc=test";
inline constexpr const char *kReaderPassword = "reader-secret";
// Bound as this person, the server's own limit of paged results is 200.
inline constexpr const char *kLimitedDn = "uid=limited,ou=people,dc=vuruzo,dc=test";
inline constexpr const char *kLimitedPassword = "limited-secret";
// Without paging the server hands out at most this many entries per search.
inline constexpr int kServerSizeLimit = 1000;
inline constexpr int kGeneratedPersons = 100000;

struct ServerOptions {
    bool tls = true;
    bool daemon = false;  // the shared server outlives the program that starts it
};

class PrivateDirectory {
public:
    // Makes the folder's TLS files, configuration and database (slapadd of `ldif`), and starts
    // slapd. Throws std::runtime_error with slapd's own words when something fails.
    PrivateDirectory(const std::filesystem::path &root, const std::string &ldif, ServerOptions options = {});
    // Stops the server unless it was started as a daemon to outlive this object.
    ~PrivateDirectory();
    PrivateDirectory(const PrivateDirectory &) = delete;
    PrivateDirectory &operator=(const PrivateDirectory &) = delete;

    std::string uri() const { return "ldap://127.0.0.1:" + std::to_string(port_); }
    std::string ldapsUri() const { return "ldaps://127.0.0.1:" + std::to_string(tlsPort_); }
    std::filesystem::path caFile() const { return root_ / "tls" / "ca.pem"; }
    pid_t pid() const { return pid_; }
    void stop();
    // Settings for this server: ldap:// with StartTLS, anonymous, the test CA.
    pelmora::directory::Settings settings() const;

private:
    std::filesystem::path root_;
    int port_ = 0, tlsPort_ = 0;
    pid_t pid_ = -1;
    bool daemon_ = false;
};

// The generated directory: persons, the special persons of the tests and the groups.
std::string generatedLdif(int persons);
// The base entries and the two bind persons, for small directories.
std::string baseLdif();
// A CA of its own (another than any server's), in `dir`/other-ca.pem.
std::filesystem::path otherCA(const std::filesystem::path &dir);

// The shared server started by the fixture: its URIs and CA, from the fixture's state file.
struct SharedServer {
    std::string uri, ldapsUri, caFile;
    pid_t pid = -1;
    pelmora::directory::Settings settings() const;
};
SharedServer sharedServer();
std::filesystem::path sharedServerState();

// ldapsearch of the same server, base and filter: each entry's DN, sorted. ldapsearch pages
// the results itself (-E pr=...), so the server's limit of unpaged searches does not apply.
std::vector<std::string> ldapsearchDns(const pelmora::directory::Settings &settings, const std::string &filter);

}  // namespace vdz::directorytest
