/*
 * Runs a real cupsd as a child process for a test and talks to it as a CUPS client would. The
 * constructor lays out the folder tree and ends in start(), which writes the configuration, spawns
 * the daemon and returns once its port accepts connections. pid_ is the state the rest hangs on:
 * above zero means a running child that stop() must end and reap, -1 means none. Command-line
 * clients go through the local socket, while the job queries open a fresh HTTP connection to port_
 * for each call and send an IPP request. A failed start is reported as a test failure rather than
 * an exception, so running() tells whether the other calls have a scheduler to talk to.
 */
#include "tests/printpath/PrivateScheduler.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

extern char **environ;

namespace vdz::test {
namespace fs = std::filesystem;
namespace {

// Binding to port 0 lets the kernel choose a free port, and getsockname reads back which one it
// was. The port is released again before cupsd binds it, so another process may take it in
// between; start() covers that by trying again with a new one. The result is 0 when the bind
// fails.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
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

// Only a TCP connect, with no data sent, so the same probe serves the plain and the TLS port.
bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A file that is missing or cannot be opened gives an empty string, so a failure message can be
// built before any log exists.
std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Lets unique_ptr close the connection on each return path; it is not called for a null pointer.
struct HttpCloser {
    void operator()(http_t *http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

// CUPS's own default policy: anyone may submit, the owner (or an administrator) handles a job,
// and only the administrators (root and the SystemGroup, known by the local socket's peer
// credentials) change queues, so that no other local user can point a queue elsewhere.
constexpr const char *kDefaultPolicyLimits =
    "  <Limit Create-Job Print-Job Print-URI Validate-Job>\n    Order deny,allow\n  </Limit>\n"
    "  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes "
    "Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job "
    "Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>\n"
    "    Require user @OWNER @SYSTEM\n    Order deny,allow\n  </Limit>\n"
    "  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default "
    "CUPS-Get-Devices>\n    AuthType Basic\n    Require user @SYSTEM\n    Order deny,allow\n  </Limit>\n"
    "  <Limit Pause-Printer Resume-Printer Enable-Printer Disable-Printer Pause-Printer-After-Current-Job "
    "Hold-New-Jobs Release-Held-New-Jobs Deactivate-Printer Activate-Printer Restart-Printer Shutdown-Printer "
    "Startup-Printer Promote-Job Schedule-Job-After Cancel-Jobs CUPS-Accept-Jobs CUPS-Reject-Jobs>\n"
    "    AuthType Basic\n    Require user @SYSTEM\n    Order deny,allow\n  </Limit>\n"
    "  <Limit Cancel-Job CUPS-Authenticate-Job>\n    Require user @OWNER @SYSTEM\n    Order deny,allow\n  </Limit>\n"
    "  <Limit All>\n    Order deny,allow\n  </Limit>\n";

}  // namespace

// The empty vector is spelled out because a bare {} would fit both the vector and the Encrypted
// constructor.
PrivateScheduler::PrivateScheduler(const fs::path &root) : PrivateScheduler(root, std::vector<std::string>{}) {}

PrivateScheduler::PrivateScheduler(const fs::path &root, Encrypted) : PrivateScheduler(root, {}, true) {}

PrivateScheduler::PrivateScheduler(const fs::path &root, std::vector<std::string> extraConfig)
    : PrivateScheduler(root, std::move(extraConfig), false) {}

// The other constructors end here. The root should be a fresh folder below the temporary
// directory: the permission walk goes from root_ up to that directory, or to the top of the path
// when it never meets it, and copying cups-exec throws when an earlier copy is still there.
PrivateScheduler::PrivateScheduler(const fs::path &root, std::vector<std::string> extraConfig, bool encrypted)
    : root_(root / "cups"), extraConfig_(std::move(extraConfig)), encrypted_(encrypted) {
    spool_ = root_ / "spool";
    logs_ = root_ / "log";
    for (const char *dir :
         {"conf", "spool", "log", "cache", "state", "tmp", "ssl", "serverbin/backend", "serverbin/filter", "serverbin/daemon"})
        fs::create_directories(root_ / dir);
    // Run as root, the scheduler runs the backend as its User, who must reach these folders.
    for (fs::path p = root_; p != p.parent_path() && p != fs::temp_directory_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // The filters run as the scheduler's User and write their temporary files here.
    fs::permissions(root_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
    // The scheduler starts every backend through its cups-exec helper in ServerBin.
    fs::copy_file("/usr/lib/cups/daemon/cups-exec", root_ / "serverbin/daemon/cups-exec");
    // The system's filters, so that PostScript and text become PDF on the way as they do on an
    // installed system (the queue's PPD takes PDF only).
    std::error_code none;
    // With the error code, a missing filter folder gives an empty loop, and a link that cannot be
    // made is passed over; neither throws.
    for (const auto &e : fs::directory_iterator("/usr/lib/cups/filter", none))
        fs::create_symlink(e.path(), root_ / "serverbin/filter" / e.path().filename(), none);
    // CUPS picks a backend by the scheme of the device URI, so this file name is what makes a
    // queue with a vuruzodoz: URI run the built backend.
    const fs::path backend = root_ / "serverbin/backend/vuruzodoz";
    fs::copy_file(buildDir() / "backend" / "vuruzodoz", backend, fs::copy_options::overwrite_existing);
    // 0755: the scheduler runs it as its User, as an installed backend runs.
    fs::permissions(backend, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    // Last, since cupsd needs the folders, the helper and the backend in place. A failed assertion
    // in start() returns from start() only, so the object is still constructed, with running()
    // false.
    start();
}

// Needs pid_ to be -1 on entry, as it is at construction and after stop(); otherwise the loop
// below does nothing.
void PrivateScheduler::start() {
    const bool root = ::geteuid() == 0;
    std::string user = "lp", group = "lp";
    // Without root, the daemon runs under the caller's own user and group, and that group also
    // becomes the SystemGroup, which lets the test administer queues through the socket. The lp
    // names stay when a lookup finds no entry.
    if (!root) {
        if (passwd *pw = ::getpwuid(::geteuid())) user = pw->pw_name;
        if (struct group *gr = ::getgrgid(::getegid())) group = gr->gr_name;
    }
    // At most three tries, ended by the first child that accepts connections. For example, after a
    // restart with port_ 40000, try 0 uses 40000 again, and if cupsd exits because the port is
    // taken, try 1 asks freePort() for another.
    for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
        // A restart keeps the port its clients know, when it is still free.
        if (port_ == 0 || attempt > 0) port_ = freePort();
        // The secrets of a fax job: its fax entries are shown only to the job's owner and the
        // administrators, the log never holds a job's options (LogLevel debug would), and
        // nothing of a finished job stays in the spool.
        std::ofstream(root_ / "conf/cupsd.conf")
            // Loopback is exempt from "Encryption Required", so the office's server speaks
            // nothing but TLS on its port.
            << (encrypted_ ? "SSLListen" : "Listen") << " 127.0.0.1:" << port_ << "\n"
            << "Listen " << socket().string() << "\n"
            << "LogLevel info\n"
            << "WebInterface No\nBrowsing No\nDefaultAuthType None\n"
            << "PreserveJobHistory No\nPreserveJobFiles No\n"
            << "JobRetryInterval 3600\n"
            << "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
            << "<Location /admin>\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
            << "<Policy default>\n"
            << "  JobPrivateAccess default\n"
            << "  JobPrivateValues job-name job-originating-host-name job-originating-user-name phone "
               "vuruzodoz-print-settings\n"
            << "  SubscriptionPrivateAccess default\n  SubscriptionPrivateValues default\n"
            << kDefaultPolicyLimits << "</Policy>\n";
        {
            // The stream above was a temporary, closed at the end of its statement, so these lines
            // append to a complete file. The braces close this one too, before cupsd reads it.
            std::ofstream extra(root_ / "conf/cupsd.conf", std::ios::app);
            for (const auto &line : extraConfig_) extra << line << "\n";
        }
        std::ofstream(root_ / "conf/cups-files.conf")
            << "ServerRoot " << (root_ / "conf").string() << "\n"
            << "ServerBin " << (root_ / "serverbin").string() << "\n"
            << "DataDir /usr/share/cups\n"
            << "StateDir " << (root_ / "state").string() << "\n"
            << "CacheDir " << (root_ / "cache").string() << "\n"
            << "RequestRoot " << spool_.string() << "\n"
            << "TempDir " << (root_ / "tmp").string() << "\n"
            << "ServerKeychain " << (root_ / "ssl").string() << "\nCreateSelfSignedCerts yes\n"
            << "AccessLog " << (logs_ / "access_log").string() << "\n"
            << "ErrorLog " << (logs_ / "error_log").string() << "\n"
            << "PageLog " << (logs_ / "page_log").string() << "\n"
            << "User " << user << "\nGroup " << group << "\n"
            << "SystemGroup " << (root ? "root" : group) << "\n";
        const std::string conf = (root_ / "conf/cupsd.conf").string(), files = (root_ / "conf/cups-files.conf").string();
        // -f keeps cupsd in the foreground, so the spawned pid is the daemon itself and can be
        // signalled and waited for.
        std::vector<std::string> args = {"/usr/sbin/cupsd", "-f", "-c", conf, "-s", files};
        std::vector<char *> argv;
        // The pointers lead into the strings of args, which must not change or go away before the
        // spawn.
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string out = (logs_ / "cupsd.out").string();
        // Appending keeps the output of earlier tries and of runs before a restart.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // The actions run in the order they were added, so stderr joins the file that stdout has
        // just been pointed at.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // A failure to spawn does not depend on the port, so another try is not made.
        if (rc != 0) break;
        pid_ = pid;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!accepts(port_)) {
            int status = 0;
            // Two ways to give up: the child has exited, and this waitpid has reaped it, or 20
            // seconds have passed, and it is killed and reaped. Either way pid_ returns to -1,
            // which sends the outer loop to its next try.
            if (::waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
                if (std::chrono::steady_clock::now() > deadline) ::kill(pid_, SIGKILL), ::waitpid(pid_, &status, 0);
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_GT(pid_, 0) << "cupsd did not start: " << slurp(logs_ / "cupsd.out") << errorLog();
}

PrivateScheduler::~PrivateScheduler() { stop(); }

// If the old port cannot be had again, start() moves to another, so a server() or clientEnv()
// value taken before the restart may no longer hold.
void PrivateScheduler::restart() {
    stop();
    start();
}

// Does nothing without a child, so it may be called repeatedly, as when the destructor follows a
// failed restart.
void PrivateScheduler::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Up to 200 waits of 25 ms, so about 5 seconds for cupsd to end on its own before SIGKILL.
    for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // Zero means the child still runs. If the loop has already reaped it, waitpid returns -1 here
    // and no signal goes to a pid that is no longer ours.
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

std::map<std::string, std::string> PrivateScheduler::clientEnv() const {
    // A client configuration of its own, so that no user's or system's settings interfere.
    return {{"CUPS_SERVER", server()}, {"CUPS_ENCRYPTION", encrypted_ ? "Always" : "Never"},
            {"CUPS_SERVERROOT", (root_ / "conf").string()}, {"TMPDIR", (root_ / "tmp").string()}};
}

std::string PrivateScheduler::errorLog() const { return slurp(logs_ / "error_log"); }

ProcessResult PrivateScheduler::client(const std::vector<std::string> &argv) const {
    // Starts from the environment for the TCP port, then swaps the server for the socket and
    // leaves TMPDIR out.
    auto env = clientEnv();
    env.erase("TMPDIR");
    // Through the local socket, where the scheduler knows the caller by its credentials.
    env["CUPS_SERVER"] = socket().string();
    return run(argv, env);
}

void PrivateScheduler::addQueue(const std::string &name, const std::string &deviceURI, const fs::path &ppd,
                                const std::vector<std::string> &options) const {
    // The place of -E matters: after -p it enables the queue and makes it accept jobs, while
    // before -p it would ask for encryption.
    std::vector<std::string> argv = {"/usr/sbin/lpadmin", "-p", name, "-E", "-v", deviceURI, "-P", ppd.string()};
    for (const auto &o : options) argv.insert(argv.end(), {"-o", o});
    auto r = client(argv);
    ASSERT_EQ(r.status, 0) << r.err;
}

namespace {

// Blocking, with a limit of 10000 ms for connecting. The result is empty on failure, which callers
// check before building a request.
Http connectTo(int port, bool encrypted) {
    return Http(httpConnect2("127.0.0.1", port, nullptr, AF_INET, encrypted ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_NEVER,
                             1, 10000, nullptr));
}

ipp_t *jobRequest(ipp_op_t op, int port, int id, const std::string &user) {
    ipp_t *request = ippNewRequest(op);
    char uri[256];
    std::snprintf(uri, sizeof uri, "ipp://127.0.0.1:%d/jobs/%d", port, id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user.c_str());
    return request;
}

// Several values come back joined by commas; text beyond the buffer is cut off.
std::string valuesOf(ipp_attribute_t *attr) {
    char text[65536];
    ippAttributeString(attr, text, sizeof text);
    return text;
}

}  // namespace

// A failed connection also gives nothing, just as an unknown job does.
std::optional<JobStatus> PrivateScheduler::job(int id) const {
    Http http = connectTo(port_, encrypted_);
    if (!http) return std::nullopt;
    ipp_t *request = jobRequest(IPP_OP_GET_JOB_ATTRIBUTES, port_, id, "root");
    static const char *const wanted[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t *response = cupsDoRequest(http.get(), request, "/jobs/");
    // The successful IPP statuses run up to this one, so a reply with ignored or conflicting
    // attributes still counts. ippDelete accepts the null response of a failed request.
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(response);
        return std::nullopt;
    }
    JobStatus s;
    // An attribute the reply lacks leaves its field at the default: state 0, or an empty string.
    if (auto *a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) s.state = ippGetInteger(a, 0);
    if (auto *a = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD)) s.reasons = valuesOf(a);
    if (auto *a = ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT)) s.message = valuesOf(a);
    ippDelete(response);
    return s;
}

std::optional<JobStatus> PrivateScheduler::waitForJob(int id, std::vector<int> states,
                                                      std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<JobStatus> last;
    // The job is asked for at least once, even with a limit of zero.
    do {
        last = job(id);
        // Without job history, a job that ended is gone at once.
        if (!last) return last;
        for (int s : states)
            if (last->state == s) return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    } while (std::chrono::steady_clock::now() < deadline);
    // On a timeout this is a status whose state is not among the wanted ones, so callers must
    // check the state and not just that a value came back.
    return last;
}

std::map<std::string, std::string> PrivateScheduler::jobAttributes(int id, const std::string &user) const {
    std::map<std::string, std::string> out;
    Http http = connectTo(port_, encrypted_);
    if (!http) return out;
    ipp_t *request = jobRequest(IPP_OP_GET_JOB_ATTRIBUTES, port_, id, user);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    ipp_t *response = cupsDoRequest(http.get(), request, "/jobs/");
    // A null response has no first attribute, so the map stays empty. The group check drops the
    // reply's own operation attributes, such as its charset, and the name check comes first
    // because separators between groups have no name.
    for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response))
        if (ippGetName(a) && ippGetGroupTag(a) == IPP_TAG_JOB) out[ippGetName(a)] = valuesOf(a);
    ippDelete(response);
    return out;
}

std::vector<int> PrivateScheduler::jobs() const {
    std::vector<int> ids;
    Http http = connectTo(port_, encrypted_);
    if (!http) return ids;
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOBS);
    // A URI without a queue name asks for the jobs of all queues.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ipp_t *response = cupsDoRequest(http.get(), request, "/");
    // The reply holds one group per job, each with its own job-id. ippFindNextAttribute goes on
    // from the last match, so jobs 3 and 5 give {3, 5}. An empty list can also mean that the
    // connection or the request failed.
    for (ipp_attribute_t *a = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER); a;
         a = ippFindNextAttribute(response, "job-id", IPP_TAG_INTEGER))
        ids.push_back(ippGetInteger(a, 0));
    ippDelete(response);
    return ids;
}

}  // namespace vdz::test
