/*
 * Builds LDIF text, certificates and a configuration, and from them runs a real slapd on loopback
 * ports for tests. The PrivateDirectory constructor drives the sequence: TLS files, ports,
 * slapd.conf, slapadd, spawning slapd, then polling until the ports accept connections. It ends by
 * writing server.json into its root folder, and sharedServer() reads a file of that shape so that
 * another process can use a running server. External programs run through one helper that turns a
 * failure into an exception, while slapd itself is spawned directly because it has to keep
 * running. ldapsearchDns() queries a server through the ldapsearch program.
 */
#include "tests/directory/PrivateDirectory.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <algorithm>

#include <nlohmann/json.hpp>

#include "tests/support/TestSupport.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that slapd inherits
// the test's environment.
extern char **environ;

namespace vdz::directorytest {
namespace fs = std::filesystem;
namespace {

// Binds to port 0, which makes the kernel choose an unused port, and reads the choice back with
// getsockname. Returns 0 if either call fails.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// Tells whether something listens on the loopback port. A closed port refuses at once, so the
// constructor can call this in a tight polling loop. It proves only that TCP connects, not that
// LDAP or TLS works.
bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A file that cannot be opened gives an empty string, not an exception. sharedServer() relies on
// this to report a missing state file in its own words.
std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void must(const std::vector<std::string> &argv, const std::string &what) {
    auto r = vdz::test::run(argv);
    if (r.status != 0) throw std::runtime_error(what + " failed: " + r.err + r.out);
}

// The order matters: the CA must exist before it can sign the server's request. With -nodes the
// keys stay unencrypted, so slapd can load its key without asking for a passphrase.
void makeTls(const fs::path &dir) {
    fs::create_directories(dir);
    const std::string d = dir.string();
    // EC keys: made in a millisecond, where RSA keys take a noticeable part of a test.
    must({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
          "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=Vuruzo Doz Test CA"},
         "making the test CA");
    must({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
          d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=localhost"},
         "making the server's key");
    std::ofstream(dir / "ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    must({"/usr/bin/openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
          "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile", d + "/ext.cnf"},
         "signing the server's certificate");
}

// Decides whether LDIF may carry the value as it is. After the attribute's colon, a second colon
// would announce base64 and a '<' a URL, and spaces at the ends could be lost. The empty check
// must come first because v[0] and back() need a character.
bool plainAscii(const std::string &v) {
    if (v.empty()) return true;
    if (v[0] == ' ' || v[0] == ':' || v[0] == '<' || v.back() == ' ') return false;
    // Every byte of a non-ASCII UTF-8 character is 0x80 or higher, so such values fail here, as do
    // line breaks, which would end the LDIF line.
    return std::all_of(v.begin(), v.end(), [](char c) { auto u = static_cast<unsigned char>(c); return u >= 0x20 && u < 0x7F; });
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits, padding a short tail with
// '='. For example "ü" is the bytes C3 BC, so n is 0xC3BC00, the digits are 48, 59 and 48, and the
// result is "w7w=".
std::string base64(const std::string &in) {
    static const char *k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < in.size(); i += 3) {
        // Without the uint8_t casts a byte above 0x7F could be sign-extended, and n >> 18 would
        // then index far outside the table.
        uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        out += {k[n >> 18], k[(n >> 12) & 63], k[(n >> 6) & 63], k[n & 63]};
    }
    if (i + 1 == in.size()) {
        uint32_t n = uint8_t(in[i]) << 16;
        out += {k[n >> 18], k[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
        out += {k[n >> 18], k[(n >> 12) & 63], k[(n >> 6) & 63], '='};
    }
    return out;
}

void line(std::string &ldif, const char *attribute, const std::string &value) {
    ldif += attribute;
    if (plainAscii(value)) ldif += ": " + value + "\n";
    else ldif += ":: " + base64(value) + "\n";
}

// The initializers below are positional, so the field order must not change without them. uid, cn
// and sn are written for each person; an empty string in another field leaves that attribute out.
struct Person {
    std::string uid, cn, sn, displayName, fax, company, title, description, password;
};

// The uid goes into the DN unescaped, so it must hold no DN syntax such as a comma. The empty line
// at the end separates this entry from the next.
void add(std::string &ldif, const Person &p) {
    ldif += "dn: uid=" + p.uid + ",ou=people,dc=vuruzo,dc=test\nobjectClass: inetOrgPerson\n";
    line(ldif, "uid", p.uid);
    line(ldif, "cn", p.cn);
    line(ldif, "sn", p.sn);
    if (!p.displayName.empty()) line(ldif, "displayName", p.displayName);
    if (!p.fax.empty()) line(ldif, "facsimileTelephoneNumber", p.fax);
    if (!p.company.empty()) line(ldif, "o", p.company);
    if (!p.title.empty()) line(ldif, "title", p.title);
    if (!p.description.empty()) line(ldif, "description", p.description);
    if (!p.password.empty()) line(ldif, "userPassword", p.password);
    ldif += "\n";
}

// cn and the member DNs bypass line() and its base64 fallback, so they must be plain ASCII. The
// schema requires at least one member for both group classes.
void addGroup(std::string &ldif, const std::string &cn, const std::vector<std::string> &members, bool unique) {
    ldif += "dn: cn=" + cn + ",ou=groups,dc=vuruzo,dc=test\nobjectClass: " +
            std::string(unique ? "groupOfUniqueNames" : "groupOfNames") + "\ncn: " + cn + "\n";
    for (const auto &m : members) ldif += std::string(unique ? "uniqueMember: " : "member: ") + m + "\n";
    ldif += "\n";
}

std::string personDn(const std::string &uid) { return "uid=" + uid + ",ou=people,dc=vuruzo,dc=test"; }

// Zero-padded to six digits, so 19 becomes "p000019" and text order equals number order below one
// million.
std::string generatedUid(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "p%06d", i);
    return buf;
}

}  // namespace

// Parents come before their children, the order slapadd expects: the suffix, then the two
// containers, then the persons.
std::string baseLdif() {
    std::string ldif =
        "dn: dc=vuruzo,dc=test\nobjectClass: dcObject\nobjectClass: organization\ndc: vuruzo\no: Vuruzo Test\n\n"
        "dn: ou=people,dc=vuruzo,dc=test\nobjectClass: organizationalUnit\nou: people\n\n"
        "dn: ou=groups,dc=vuruzo,dc=test\nobjectClass: organizationalUnit\nou: groups\n\n";
    add(ldif, {"reader", "Directory Reader", "Reader", "", "", "", "", "", kReaderPassword});
    add(ldif, {"limited", "Limited Reader", "Reader", "", "", "", "", "", kLimitedPassword});
    return ldif;
}

// The text depends only on `persons`, so tests can work out what person i looks like.
std::string generatedLdif(int persons) {
    static const char *first[] = {"Anna", "Bernd", "Carla", "Dieter", "Emma", "Felix", "Greta", "Hans", "Ida", "Jonas",
                                  "Karin", "Lukas", "Mia", "Nils", "Olga", "Paul", "Rita", "Sven", "Tina", "Uwe",
                                  "Vera", "Walter", "Xenia", "Yusuf", "Zora", "Amelie", "Boris", "Chiara", "David",
                                  "Elif", "Frieda", "Georg", "Helga", "Igor", "Jana", "Kai", "Lena", "Milan", "Nora",
                                  "Oskar", "Petra", "Quentin", "Ralf", "Sofia", "Timo", "Ute", "Viktor", "Wanda",
                                  "Yvonne", "Zeno", "Ahmet", "Birgit", "Cem"};
    static const char *last[] = {"Schmidt", "Meyer", "Fischer", "Weber", "Wagner", "Becker", "Hoffmann", "Koch",
                                 "Richter", "Klein", "Wolf", "Neumann", "Schwarz", "Braun", "Zimmermann", "Hartmann",
                                 "Lange", "Krause", "Lehmann", "Schmitt", "Werner", "Krüger", "Meier", "Lang",
                                 "Schulz", "Walter", "Peters", "Möller", "König", "Fuchs", "Jung", "Hahn", "Vogel",
                                 "Roth", "Keller", "Frank", "Berger", "Winkler", "Lorenz", "Baumann", "Albrecht",
                                 "Simon", "Ludwig", "Böhm", "Winter", "Kraus", "Martin", "Schumacher", "Krämer",
                                 "Vogt", "Stein", "Jäger", "Otto", "Sommer", "Groß", "Seidel", "Heinrich", "Brandt",
                                 "Haas", "Schreiber", "Graf", "Schulte", "Dietrich", "Ziegler", "Kuhn", "Kühn",
                                 "Pohl", "Engel", "Horn", "Busch", "Bergmann", "Thomas", "Voigt", "Sauer", "Arnold",
                                 "Wolff", "Pfeiffer", "Smith", "Lismore", "Jones", "Nakamura", "García", "Dubois",
                                 "Rossi", "Kowalski", "Novak", "Andersson", "Jensen", "Silva", "Yilmaz", "Ivanova",
                                 "Papadopoulos", "O'Brien", "MacLeod", "van Dijk", "Da Costa", "Le Roux"};
    static const char *titles[] = {"Sales", "Accounts", "Purchasing", "Legal", "Support", "Logistics", "Research"};
    constexpr int nFirst = sizeof first / sizeof *first, nLast = sizeof last / sizeof *last;
    std::string ldif = baseLdif();
    ldif.reserve(static_cast<size_t>(persons) * 260 + 8192);
    for (int i = 0; i < persons; ++i) {
        Person p;
        p.uid = generatedUid(i);
        // The surname moves on only after each first name has been used: person 0 is Anna Schmidt
        // and person 53 is Anna Meyer. Full names repeat after nFirst * nLast persons, but uids do
        // not.
        p.sn = last[(i / nFirst) % nLast];
        p.cn = std::string(first[i % nFirst]) + " " + p.sn;
        // Person 3, for example, is shown as "Dieter Schmidt (Legal)". The other generated persons
        // have no displayName.
        if (i % 10 == 3) p.displayName = p.cn + " (" + titles[i % 7] + ")";
        // Every twentieth has no fax number: the picker never shows them.
        if (i % 20 != 19) p.fax = "+49 30 " + std::to_string(1000000 + i);
        p.company = "Company " + std::to_string(i % 500);
        p.title = titles[i % 7];
        if (i % 4 == 0) p.description = "Desk " + std::to_string(i % 300);
        add(ldif, p);
    }
    // Names that a search text must find as they are: filter syntax and non-ASCII.
    add(ldif, {"star", "Star * Power", "Power", "", "+1 555 0100", "Asterisk Ltd", "", "", ""});
    add(ldif, {"paren", "Paren (Left) Right", "Right", "", "+1 555 0101", "", "", "", ""});
    // The doubled backslash is C++ escaping; the stored name has a single one.
    add(ldif, {"backslash", "Back\\slash Person", "Person", "", "+1 555 0102", "", "", "", ""});
    add(ldif, {"zoe", "Zoë Müller", "Müller", "", "+49 89 5550103", "Straße AG", "", "Empfang", ""});
    add(ldif, {"unal", "Ünal Çelik", "Çelik", "", "+90 212 5550104", "", "", "", ""});
    add(ldif, {"tokyo", "東京 Office", "Office", "", "+81 3 5550105", "", "", "", ""});
    add(ldif, {"nofax", "Nofax Person", "Person", "", "", "No Fax Inc", "", "", ""});
    // cn and displayName differ here, which shows which of the two a result uses.
    add(ldif, {"shown", "Real Name", "Name", "Shown Name", "+1 555 0106", "Display Co", "Director", "", ""});

    // The groups refer to generated persons up to number 239, so with fewer than 240 persons some
    // members name no entry.
    std::vector<std::string> sales;
    for (int i = 0; i < 25; ++i) sales.push_back(personDn(generatedUid(i)));  // p000019 has no fax
    addGroup(ldif, "Sales Team", sales, false);
    // "gone" has no entry at all and "nofax" has no fax number, so only two of the four members
    // can be faxed.
    addGroup(ldif, "Board", {personDn("star"), personDn("zoe"), personDn("nofax"), personDn("gone")}, false);
    // A uniqueMember value may carry an optional bit string after '#'. It must be cut off before
    // the value can be used as a DN.
    addGroup(ldif, "Night Shift", {personDn(generatedUid(100)) + "#'0101'B", personDn(generatedUid(101))}, true);
    std::vector<std::string> big;
    for (int i = 200; i < 240; ++i) big.push_back(personDn(generatedUid(i)));  // 38 with fax
    addGroup(ldif, "Big Group", big, false);
    return ldif;
}

fs::path otherCA(const fs::path &dir) {
    fs::create_directories(dir);
    must({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
          "-keyout", (dir / "other-ca.key").string(), "-out", (dir / "other-ca.pem").string(), "-days", "2", "-subj",
          "/CN=Another CA"},
         "making another CA");
    return dir / "other-ca.pem";
}

// Returns only when the server accepts connections; otherwise it throws.
PrivateDirectory::PrivateDirectory(const fs::path &root, const std::string &ldif, ServerOptions options)
    : root_(root), daemon_(options.daemon) {
    // The mdb backend does not create its directory, so this must come before slapadd. It also
    // creates root_ itself for the files written later.
    fs::create_directories(root_ / "db");
    if (options.tls) makeTls(root_ / "tls");
    port_ = freePort();
    tlsPort_ = freePort();
    const std::string r = root_.string();
    std::ostringstream conf;
    // The schema order is fixed: inetorgperson builds on cosine, and cosine on core.
    conf << "include /etc/ldap/schema/core.schema\ninclude /etc/ldap/schema/cosine.schema\n"
            "include /etc/ldap/schema/inetorgperson.schema\n"
            "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
         << "pidfile " << r << "/slapd.pid\nargsfile " << r << "/slapd.args\n";
    if (options.tls)
        conf << "TLSCACertificateFile " << r << "/tls/ca.pem\nTLSCertificateFile " << r << "/tls/server.pem\n"
             << "TLSCertificateKeyFile " << r << "/tls/server.key\n";
    // Global settings such as the TLS lines must stand before "database". slapd applies the first
    // matching limits line, so the limited reader's must precede the one for "*".
    conf << "database mdb\nmaxsize 4294967296\nsuffix \"" << kBase << "\"\nrootdn \"cn=admin," << kBase << "\"\n"
         << "directory " << r << "/db\n"
         // Unpaged searches stop at 1,000; paged ones may go on. The limited reader's paged
         // searches stop at 200.
         << "limits dn.exact=\"" << kLimitedDn << "\" size.soft=200 size.hard=200 size.prtotal=200\n"
         << "limits * size.soft=" << kServerSizeLimit << " size.hard=" << kServerSizeLimit
         << " size.prtotal=unlimited\n"
         << "index objectClass eq\nindex cn,displayName eq,sub\nindex facsimileTelephoneNumber pres\n";
    std::ofstream(root_ / "slapd.conf") << conf.str();
    std::ofstream(root_ / "data.ldif", std::ios::binary) << ldif;
    // slapadd writes the database files directly, so it must finish before slapd opens them.
    must({"/usr/sbin/slapadd", "-q", "-f", r + "/slapd.conf", "-l", r + "/data.ldif"}, "slapadd");

    std::string listen = "ldap://127.0.0.1:" + std::to_string(port_) + "/";
    if (options.tls) listen += " ldaps://127.0.0.1:" + std::to_string(tlsPort_) + "/";
    std::vector<std::string> args = {"/usr/sbin/slapd", "-f", r + "/slapd.conf", "-h", listen, "-s", "0"};
    // In the foreground ("-d 0") the server is this process's child, stopped with it.
    if (!daemon_) args.insert(args.end(), {"-d", "0"});
    // posix_spawn wants a null-terminated array of char pointers. They point into the strings of
    // `args`, which must not change from here on.
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::string log = r + "/slapd.log";
    // Descriptor 1 must be opened before it is copied to 2, so that both output streams land in
    // the log that the error messages quote.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = -1;
    int rc = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start slapd");
    // As a daemon slapd detaches, and the child spawned here is only its launcher. Waiting for it
    // gives the exit status of the start; the server's own pid is read from the pid file further
    // down.
    if (daemon_) {
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("slapd did not start: " + slurp(log));
    } else {
        pid_ = child;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(accepts(port_) && (!options.tls || accepts(tlsPort_)))) {
        if (!daemon_) {
            int status = 0;
            // Notices a server that died early, for example over a bad configuration, instead of
            // waiting out the 30 seconds.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("slapd ended at its start: " + slurp(log));
            }
        }
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("slapd does not listen: " + slurp(log));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (daemon_) pid_ = std::stoi(slurp(root_ / "slapd.pid"));
    // Written last, when the ports already accept. The keys must match those that sharedServer()
    // reads.
    std::ofstream(root_ / "server.json") << nlohmann::json{{"uri", uri()},
                                                           {"ldapsUri", ldapsUri()},
                                                           {"caFile", caFile().string()},
                                                           {"pid", pid_}}
                                                .dump();
}

PrivateDirectory::~PrivateDirectory() {
    if (!daemon_) stop();
}

// Asks politely for up to 5 seconds (500 rounds of 10 ms), then kills. Calling it again does
// nothing, because pid_ is -1 by then.
void PrivateDirectory::stop() {
    // More than a shortcut: kill() with -1 would signal every process this user may signal, and
    // with 0 the caller's own process group. SIGCONT goes out first below because a suspended
    // process does not act on SIGTERM until it continues.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500; ++i) {
        // A daemon is not this process's child, so waitpid cannot see it and signal 0 probes
        // whether it still exists. A direct child must be reaped instead, since as a zombie it
        // would still answer the probe.
        if (daemon_ ? ::kill(pid_, 0) != 0 : ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    if (!daemon_) ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

pelmora::directory::Settings PrivateDirectory::settings() const {
    pelmora::directory::Settings s;
    s.uri = uri();
    s.base = kBase;
    s.caFile = caFile().string();
    return s;
}

// Depends only on the build folder, so separate programs find the same file. The shared server's
// root must therefore be this "shared" folder.
fs::path sharedServerState() { return vdz::test::buildDir() / "tests" / "directory" / "shared" / "server.json"; }

SharedServer sharedServer() {
    // With exceptions off, missing or broken JSON comes back as a discarded value and leads to the
    // readable message below.
    auto j = nlohmann::json::parse(slurp(sharedServerState()), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw std::runtime_error("the shared directory server is not running (the ctest fixture directory_server starts it)");
    SharedServer s;
    // A missing key reads as null, and get() then throws a type error from the JSON library.
    s.uri = j["uri"].get<std::string>();
    s.ldapsUri = j["ldapsUri"].get<std::string>();
    s.caFile = j["caFile"].get<std::string>();
    s.pid = j["pid"].get<int>();
    return s;
}

pelmora::directory::Settings SharedServer::settings() const {
    pelmora::directory::Settings s;
    s.uri = uri;
    s.base = kBase;
    s.caFile = caFile;
    return s;
}

std::vector<std::string> ldapsearchDns(const pelmora::directory::Settings &settings, const std::string &filter) {
    // Without ldif_wrap=no a long DN would be folded over several lines and the loop below would
    // cut it short. "noprompt" fetches page after page without waiting for a key.
    std::vector<std::string> argv = {"/usr/bin/ldapsearch", "-LLL", "-x", "-H", settings.uri, "-b", settings.base,
                                     "-o", "ldif_wrap=no", "-E", "pr=1000/noprompt"};
    if (settings.uri.rfind("ldap://", 0) == 0 && !settings.plain) argv.push_back("-ZZ");
    // -y takes the whole file as the password, so a trailing newline would count as part of it.
    if (!settings.bindDn.empty()) argv.insert(argv.end(), {"-D", settings.bindDn, "-y", settings.passwordFile});
    // "1.1" is LDAP's way of asking for no attributes, which leaves little but the dn lines to
    // parse.
    argv.insert(argv.end(), {filter, "1.1"});
    auto r = vdz::test::run(argv, {{"LDAPTLS_CACERT", settings.caFile}, {"LDAPTLS_REQCERT", "demand"}});
    // A search cut off by a size limit also ends with a nonzero status, so the caller gets an
    // exception and not a partial list.
    if (r.status != 0) throw std::runtime_error("ldapsearch failed: " + r.err);
    std::vector<std::string> dns;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("dn: ", 0) == 0) dns.push_back(l.substr(4));
    // LDAP promises no order of entries, so sorting makes two result lists comparable.
    std::sort(dns.begin(), dns.end());
    return dns;
}

}  // namespace vdz::directorytest
