// The whole print path with real parts on loopback: a private scheduler with a queue made by
// lpadmin from the sample PPD and the built backend, a pelmora-device with an outbox, and
// pdehost printing through the queue.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <regex>
#include <thread>

#include <cups/cups.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "faxticket/FaxJobClient.h"
#include "faxticket/FaxTicket.h"
#include "common/UtilityFunctions.h"
#include "pdehost/PrintQueue.h"
#include "tests/pelmora/PelmoraTestSupport.h"
#include "tests/printpath/PrivateScheduler.h"

namespace vdz::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr int kHeld = 4, kCanceled = 7, kAborted = 8, kCompleted = 9;
const std::string kPrefix = "com.brenlo.dvk.print.printsettings.";

std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A small valid one-page PDF; its bytes are what the device must store.
std::string smallPDF() {
    return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
           "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
           "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\n"
           "trailer<</Root 1 0 R>>\n%%EOF\n";
}

std::vector<fs::path> storedJobs(const fs::path &outbox) {
    std::vector<fs::path> jobs;
    if (fs::exists(outbox))
        for (const auto &e : fs::directory_iterator(outbox)) jobs.push_back(e.path());
    return jobs;
}

// Every file under the folder whose bytes hold the text, once the scheduler has had a few
// seconds to clean up after a job that ended.
std::vector<fs::path> filesHolding(const fs::path &folder, const std::string &text) {
    std::vector<fs::path> found;
    for (int attempt = 0; attempt < 100; ++attempt) {
        found.clear();
        for (const auto &e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file() && slurp(e.path()).find(text) != std::string::npos) found.push_back(e.path());
        if (found.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return found;
}

std::string userName() {
    passwd *pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "root";
}

// A port of the test's own (on loopback, or on another address of this machine) that takes
// connections one after the other and forwards each to the target on loopback once opened,
// keeping every byte the clients sent.
class GatedProxy {
public:
    // Its connections to the target come from `address` too, so that the target sees a peer
    // that is not loopback.
    explicit GatedProxy(int target, const std::string &address = "127.0.0.1") : target_(target), address_(address) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
        socklen_t len = sizeof addr;
        ::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~GatedProxy() {
        open();
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    bool waitForClient() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return connected_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::string sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    void serve() {
        for (;;) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            {
                std::unique_lock lock(mutex_);
                connected_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return open_; });
            }
            relay(client);
            ::close(client);
        }
    }
    void relay(int client) {
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, address_.c_str(), &from.sin_addr);
        ::bind(server, reinterpret_cast<sockaddr *>(&from), sizeof from);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(target_));
        if (::connect(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            char buffer[65536];
            for (bool done = false; !done && ::poll(fds, 2, 30000) > 0;)
                for (int i = 0; i < 2 && !done; ++i)
                    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                        if (n > 0 && i == 0) {
                            std::lock_guard lock(mutex_);
                            sent_.append(buffer, static_cast<size_t>(n));
                        }
                        done = n <= 0 || ::send(fds[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n;
                    }
        }
        ::close(server);
    }
    int target_, listener_ = -1, port_ = 0;
    std::string address_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool connected_ = false, open_ = false;
    std::string sent_;
    std::thread thread_;
};

// An IPv4 address of this machine that is not loopback, which clients take for another machine.
std::optional<std::string> nonLoopbackAddress() {
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs *i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN];
        if (::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr, text, sizeof text)) found = text;
    }
    ::freeifaddrs(list);
    return found;
}

class PrintPath : public ::testing::Test {
protected:
    PrintPath() : scheduler_(dir_.path()) {
        fs::create_directories(tmp());
        document_ = dir_.write("letter.pdf", smallPDF());
    }

    fs::path outbox() const { return dir_.path() / "outbox"; }
    fs::path tmp() const { return dir_.path() / "client-tmp"; }

    // A device with an outbox, guarded by the password.
    std::unique_ptr<pelmora::test::Device> startDevice(const std::string &password,
                                                       std::vector<std::string> extra = {}) {
        // The backend waits for the sending: the device's clock runs fast, from a morning
        // far from the sample's delayed 21:05.
        extra.insert(extra.end(), {"--outbox", outbox().string(), "--clock-start", "2030-01-07T08:00:00",
                                   "--clock-rate", "200"});
        return std::make_unique<pelmora::test::Device>(dir_.path(), "", password, extra);
    }
    static std::string uriOf(int port, const std::string &fingerprint) {
        return "vuruzodoz://127.0.0.1:" + std::to_string(port) + "/?fingerprint=" + fingerprint;
    }
    // The queue of a device with a password: its jobs carry the password as auth-info.
    void addFaxQueue(const std::string &uri, std::vector<std::string> options = {"auth-info-required=username,password"}) {
        scheduler_.addQueue("fax", uri, sourceDir() / "samples" / "VuruzoDozFax.ppd", options);
    }
    // The auth files the scheduler keeps for jobs that carry credentials.
    std::vector<fs::path> authFiles() const {
        std::vector<fs::path> found;
        for (int attempt = 0; attempt < 100; ++attempt) {
            found.clear();
            for (const auto &e : fs::directory_iterator(scheduler_.spool()))
                if (e.path().filename().string().rfind('a', 0) == 0) found.push_back(e.path());
            if (found.empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return found;
    }

    ProcessResult pdehost(const std::vector<std::string> &args, std::map<std::string, std::string> env = {}) {
        std::vector<std::string> argv = {(buildDir() / "bin" / "pdehost").string(), "--bundle",
                                         (buildDir() / "VuruzoDoz.plugin").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto base = scheduler_.clientEnv();
        base["TMPDIR"] = tmp().string();
        base["HOME"] = (dir_.path() / "home").string();
        base["LANG"] = "C";
        base["LANGUAGE"] = "en";
        base["TZ"] = "UTC";
        for (auto &[k, v] : env) base[k] = v;
        base.erase("DISPLAY");
        return run(argv, base);
    }
    ProcessResult printSample(const std::string &script) {
        return pdehost({"--printer", "fax", "--script", script, "--transcript", (dir_.path() / "transcript").string(),
                        document_.string()});
    }
    static int jobIdOf(const ProcessResult &r) {
        std::smatch m;
        if (!std::regex_search(r.out, m, std::regex("job fax-([0-9]+) sent to fax"))) return -1;
        return std::stoi(m[1]);
    }
    std::string sampleScript() const { return (sourceDir() / "samples" / "print-fax.json").string(); }
    // The obscured password the sample script's "1234" travels as.
    static std::string obscured(const std::string &password) {
        return CreateEncryptedString(password, kCFStringEncodingUTF8).value_or("?");
    }

    TempDir dir_;
    PrivateScheduler scheduler_;
    fs::path document_;
};

TEST_F(PrintPath, TheSampleScriptPrintsThroughTheQueueAndTheDeviceStoresExactlyTheFax) {
    auto device = startDevice("1234");
    addFaxQueue(uriOf(device->port(), device->fingerprint()));

    auto r = printSample(sampleScript());
    ASSERT_EQ(r.status, 0) << r.err;
    const int id = jobIdOf(r);
    ASSERT_GT(id, 0) << r.out;
    auto done = scheduler_.waitForJob(id, {kCompleted, kHeld, kAborted, kCanceled});
    // With no job history kept, a finished job may already be gone.
    if (done) {
        EXPECT_EQ(done->state, kCompleted) << done->message << scheduler_.errorLog();
    }
    auto line = device->process().readLine();
    ASSERT_TRUE(line) << device->errors();
    EXPECT_NE(line->find("stored: 2 recipients"), std::string::npos) << *line;

    auto jobs = storedJobs(outbox());
    ASSERT_EQ(jobs.size(), 1u);
    json stored = json::parse(slurp(jobs[0] / "job.json"));
    json expected = {
        {"recipients", {{{"name", "Head Office"}, {"number", "0301234599"}},
                        {{"name", "Branch Office"}, {"number", "0401112233"}}}},
        {"delayedSend", true},
        {"delayedTime", "21:05"},
        {"senderName", "Ann Example"},
        {"options",
         {{"ZVFaxCoverPageMode", "Standard"}, {"ZVFaxImageQuality", "Fine"}, {"ZVFaxSenderMode", "EnterName"},
          {"ZVFaxTransmissionReport", "OnError"}}},
        {"document", "document.pdf"}};
    ASSERT_TRUE(stored.contains("received"));
    // The scheduler's id of the job, by which the device keeps it once however often it comes.
    ASSERT_TRUE(stored.contains("jobUUID")) << stored.dump(2);
    EXPECT_TRUE(std::regex_match(stored["jobUUID"].get<std::string>(), std::regex("urn:uuid:[0-9a-f-]{36}")));
    EXPECT_EQ(stored["documentSHA256"], pelmora::sha256Hex(smallPDF()));
    stored.erase("jobUUID");
    stored.erase("documentSHA256");
    EXPECT_TRUE(std::regex_match(stored["received"].get<std::string>(),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")));
    stored.erase("received");
    EXPECT_EQ(stored, expected) << stored.dump(2);
    EXPECT_EQ(slurp(jobs[0] / "document.pdf"), smallPDF());

    // Once the job has ended, neither the spool nor the logs hold its password or entries.
    EXPECT_EQ(filesHolding(scheduler_.spool(), obscured("1234")), std::vector<fs::path>{});
    EXPECT_EQ(filesHolding(scheduler_.logs(), obscured("1234")), std::vector<fs::path>{});
    EXPECT_EQ(filesHolding(scheduler_.spool(), "Head Office"), std::vector<fs::path>{});
    EXPECT_EQ(authFiles(), std::vector<fs::path>{}) << "the job's credentials leave the spool with it";
    // The private copy of the queue's PPD is gone with pdehost.
    EXPECT_TRUE(fs::is_empty(tmp()));
}

TEST_F(PrintPath, StopAndCancelSubmitNothing) {
    auto device = startDevice("1234");
    addFaxQueue(uriOf(device->port(), device->fingerprint()));
    struct Case {
        const char *name, *script;
    } cases[] = {
        {"stop in the fax dialog", R"({"steps": [{"print": true}, {"click": "stopButton"}]})"},
        {"cancel in the print dialog", R"({"steps": [{"cancel": true}]})"},
    };
    for (const auto &c : cases) {
        auto script = dir_.write("script.json", c.script);
        auto r = printSample(script.string());
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_EQ(jobIdOf(r), -1) << c.name;
        EXPECT_TRUE(fs::is_empty(tmp())) << c.name;
    }
    // The queue's PPD comes through the scheduler as a copy; a German user sees its German
    // texts beside the plug-in's, as with the PPD itself, and a cancel still sends nothing.
    auto cancel = dir_.write("script.json", R"({"steps": [{"cancel": true}]})");
    auto r = pdehost({"--printer", "fax", "--script", cancel.string(), "--transcript", "-", "--tree", document_.string()},
                     {{"LANGUAGE", ""}, {"LANG", "de_DE.UTF-8"}});
    EXPECT_EQ(r.status, 1) << r.err;
    for (const std::string text : {"panel name \"Faxeinstellungen\"\n", "label \"Bildqualit\xC3\xA4t\"\n",
                                   "\"Adressbuch \xE2\x80\xA6\""})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    EXPECT_EQ(scheduler_.jobs(), std::vector<int>{});
    EXPECT_TRUE(storedJobs(outbox()).empty());
}

TEST_F(PrintPath, AQueueThatCannotPrintIsOneLineExitTwoAndNoJob) {
    auto device = startDevice("1234");
    addFaxQueue(uriOf(device->port(), device->fingerprint()));
    auto r0 = scheduler_.client({"/usr/sbin/lpadmin", "-p", "raw", "-E", "-v", uriOf(device->port(), device->fingerprint())});
    ASSERT_EQ(r0.status, 0) << r0.err;
    const std::string missing = (dir_.path() / "missing.pdf").string();
    // One byte more than the device takes, without writing 64 MiB.
    const std::string large = (dir_.path() / "large.pdf").string();
    std::filesystem::resize_file(dir_.write("large.pdf", "%PDF-1.4\n"), pelmora::kMaxFaxDocumentBytes + 1);
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string err;
    } cases[] = {
        {{"--printer", "nosuch", document_.string()}, {}, "pdehost: no queue nosuch on the print server " + scheduler_.server()},
        {{"--printer", "fax", document_.string()}, {{"CUPS_SERVER", "127.0.0.1:1"}}, "pdehost: cannot reach the print server 127.0.0.1:1"},
        {{"--printer", "raw", document_.string()}, {}, "pdehost: the queue raw has no printer description (PPD)"},
        {{"--printer", "fax", document_.string(), missing}, {}, "pdehost: " + missing + ": cannot read: No such file or directory"},
        {{"--printer", "fax", dir_.path().string()}, {}, "pdehost: " + dir_.path().string() + ": cannot read: a folder, not a file"},
        {{"--printer", "fax"}, {}, "pdehost: --printer needs the FILEs to print"},
        {{"--printer", "fax", large}, {}, "pdehost: the document is larger than the fax device takes: 67108865 bytes, at most 67108864"},
        {{"--printer", "fax", document_.string(), large}, {}, "pdehost: the document is larger than the fax device takes"},
    };
    for (const auto &c : cases) {
        auto args = c.args;
        args.insert(args.end(), {"--script", sampleScript()});
        auto r = pdehost(args, c.env);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_TRUE(fs::is_empty(tmp())) << c.err;
    }
    EXPECT_EQ(scheduler_.jobs(), std::vector<int>{});
}

TEST_F(PrintPath, AWrongPasswordHoldsTheJobForAuthenticationAndTheRightOneReleasesIt) {
    auto device = startDevice("9876");
    addFaxQueue(uriOf(device->port(), device->fingerprint()));
    auto r = printSample(sampleScript());
    ASSERT_EQ(r.status, 0) << r.err;
    const int id = jobIdOf(r);
    auto held = scheduler_.waitForJob(id, {kHeld, kCompleted, kAborted, kCanceled});
    ASSERT_TRUE(held);
    EXPECT_EQ(held->state, kHeld) << held->message;
    EXPECT_NE(held->reasons.find("cups-held-for-authentication"), std::string::npos) << held->reasons;
    EXPECT_NE(held->message.find("the device refused the fax password"), std::string::npos) << held->message;
    auto shown = scheduler_.client({"/usr/bin/lpstat", "-l", "-p", "fax"});
    EXPECT_NE(shown.out.find("the device refused the fax password"), std::string::npos) << shown.out;
    EXPECT_EQ(scheduler_.jobAttributes(id, userName())["job-hold-until"], "auth-info-required");
    EXPECT_TRUE(storedJobs(outbox()).empty());

    // The entries are the owner's, and even the owner's copy holds no password: it travelled
    // as the job's auth-info. Another user asking for the job's attributes is not shown them.
    auto mine = scheduler_.jobAttributes(id, userName());
    ASSERT_TRUE(mine.count(faxticket::kOptionName)) << "the owner sees the entries";
    auto entries = faxticket::decodeOption(mine[faxticket::kOptionName], nullptr);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->count(kPrefix + "DFaxPassword"), 0u);
    EXPECT_EQ((*entries)[kPrefix + "DFaxDestinationName1"], "Head Office");
    EXPECT_FALSE(mine.count("auth-info"));
    auto theirs = scheduler_.jobAttributes(id, "intruder");
    ASSERT_FALSE(theirs.empty()) << "the other user is answered";
    for (const auto &[name, value] : theirs)
        EXPECT_EQ(value.find(mine[faxticket::kOptionName].substr(0, 40)), std::string::npos) << name;

    // Another user cannot answer the job; its owner can, with the right password, and the
    // fax arrives once.
    std::string error;
    auto http = faxticket::connectScheduler(scheduler_.server());
    ASSERT_TRUE(http);
    cupsSetUser("intruder");
    EXPECT_FALSE(faxticket::authenticateJob(http.get(), id, {"intruder", "9876"}, &error));
    cupsSetUser(userName().c_str());
    ASSERT_TRUE(faxticket::authenticateJob(http.get(), id, {userName(), "9876"}, &error)) << error;
    auto line = device->process().readLine();
    ASSERT_TRUE(line) << device->errors() << scheduler_.errorLog();
    EXPECT_NE(line->find("stored: 2 recipients"), std::string::npos) << *line;
    EXPECT_EQ(storedJobs(outbox()).size(), 1u);
    EXPECT_EQ(filesHolding(scheduler_.spool(), mine[faxticket::kOptionName].substr(0, 40)), std::vector<fs::path>{});
    EXPECT_EQ(authFiles(), std::vector<fs::path>{});
}

// A job made by hand with an obscured password in its option, as the option used to carry it:
// the backend takes the password only from the job's auth-info, so the device is never given
// the forged one, and the job waits for its owner's password.
TEST_F(PrintPath, AnObscuredPasswordInTheOptionIsNotHonoured) {
    auto device = startDevice("1234");
    struct Case {
        const char *name;
        std::vector<std::string> queueOptions;
    } cases[] = {
        {"a queue that asks for the password", {"auth-info-required=username,password"}},
        {"a queue set up without it", {}},
    };
    faxticket::Entries entries = {{kPrefix + "DFaxPassword", obscured("1234")},
                                  {kPrefix + "DFaxDelayedPrint", "0"},
                                  {kPrefix + "DFaxDestinationNumber", "1"},
                                  {kPrefix + "DFaxDestinationName1", "Forged"},
                                  {kPrefix + "DFaxDestinationPhoneNumber1", "0123"}};
    for (const auto &c : cases) {
        scheduler_.client({"/usr/sbin/lpadmin", "-x", "fax"});
        addFaxQueue(uriOf(device->port(), device->fingerprint()), c.queueOptions);
        auto http = faxticket::connectScheduler(scheduler_.server());
        ASSERT_TRUE(http);
        ipp_t *request = ippNewRequest(IPP_OP_PRINT_JOB);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/printers/fax");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, userName().c_str());
        const auto pieces = faxticket::encodeOption(entries);
        std::vector<const char *> values;
        for (const auto &p : pieces) values.push_back(p.c_str());
        ippAddStrings(request, IPP_TAG_JOB, IPP_TAG_NAME, faxticket::kOptionName, static_cast<int>(values.size()),
                      nullptr, values.data());
        ipp_t *response = cupsDoFileRequest(http.get(), request, "/printers/fax", document_.c_str());
        ipp_attribute_t *idAttr = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
        ASSERT_TRUE(idAttr) << c.name << ": " << cupsLastErrorString();
        const int id = ippGetInteger(idAttr, 0);
        ippDelete(response);

        auto held = scheduler_.waitForJob(id, {kHeld, kCompleted, kAborted, kCanceled});
        ASSERT_TRUE(held) << c.name;
        EXPECT_EQ(held->state, kHeld) << c.name << ": " << held->message;
        EXPECT_NE(held->reasons.find("cups-held-for-authentication"), std::string::npos) << c.name << ": " << held->reasons;
        EXPECT_TRUE(storedJobs(outbox()).empty()) << c.name;
        // The backend marked the queue as one whose jobs need the password.
        auto queue = scheduler_.client({"/usr/bin/lpoptions", "-p", "fax"});
        EXPECT_NE(queue.out.find("auth-info-required=username,password"), std::string::npos) << c.name << ": " << queue.out;
        scheduler_.client({"/usr/bin/cancel", "fax-" + std::to_string(id)});
        scheduler_.waitForJob(id, {kCanceled}, std::chrono::seconds(5));
    }
}

TEST_F(PrintPath, ADeviceThatIsDownLeavesTheJobHeldForRetryAndItArrivesLater) {
    // The device's identity is made first, so that the queue can name its fingerprint; then
    // it is stopped, and started again on the queue's port only after the job has failed.
    const std::string state = (dir_.path() / "device-state").string();
    std::string fingerprint;
    int port = 0;
    {
        auto first = startDevice("1234", {"--state-dir", state});
        fingerprint = first->fingerprint();
        port = first->port();
        first->process().stop(SIGTERM);
    }
    addFaxQueue(uriOf(port, fingerprint));
    auto r = printSample(sampleScript());
    ASSERT_EQ(r.status, 0) << r.err;
    const int id = jobIdOf(r);
    auto waiting = scheduler_.waitForJob(id, {kHeld, kCompleted, kAborted, kCanceled});
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->state, kHeld) << waiting->message;
    EXPECT_NE(waiting->message.find("cannot be reached"), std::string::npos) << waiting->message;

    auto device = startDevice("1234", {"--state-dir", state, "--port", std::to_string(port)});
    ASSERT_EQ(device->fingerprint(), fingerprint);
    auto release = scheduler_.client({"/usr/bin/lp", "-i", "fax-" + std::to_string(id), "-H", "resume"});
    ASSERT_EQ(release.status, 0) << release.err;
    ASSERT_TRUE(device->process().readLine()) << device->errors() << scheduler_.errorLog();
    EXPECT_EQ(storedJobs(outbox()).size(), 1u);
}

// Another local user can change no queue: neither through the local socket (where the
// scheduler knows who asks) nor over loopback TCP, whatever name they claim; so nobody can point
// the queue, and the faxes and passwords of its jobs, at a device of their own.
TEST_F(PrintPath, AnotherLocalUserCannotChangeTheQueue) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a command as another user";
    auto device = startDevice("1234");
    const std::string uri = uriOf(device->port(), device->fingerprint());
    addFaxQueue(uri);
    struct Case {
        const char *name;
        std::string server;
        std::vector<std::string> command;
    } cases[] = {
        {"device URI by the socket", scheduler_.socket().string(), {"/usr/sbin/lpadmin", "-p", "fax", "-v", "socket://127.0.0.1:9"}},
        {"device URI over TCP as root", scheduler_.server(), {"/usr/sbin/lpadmin", "-U", "root", "-p", "fax", "-v", "socket://127.0.0.1:9"}},
        {"auth-info-required by the socket", scheduler_.socket().string(), {"/usr/sbin/lpadmin", "-p", "fax", "-o", "auth-info-required=none"}},
        {"a new queue over TCP", scheduler_.server(), {"/usr/sbin/lpadmin", "-p", "evil", "-E", "-v", "socket://127.0.0.1:9"}},
        {"disable by the socket", scheduler_.socket().string(), {"/usr/sbin/cupsdisable", "fax"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        argv.insert(argv.end(), c.command.begin(), c.command.end());
        auto r = run(argv, {{"CUPS_SERVER", c.server}, {"CUPS_ENCRYPTION", "Never"}, {"HOME", "/nonexistent"}});
        EXPECT_NE(r.status, 0) << c.name << ": " << r.out << r.err;
    }
    auto shown = scheduler_.client({"/usr/bin/lpstat", "-v", "fax"});
    EXPECT_NE(shown.out.find(uri), std::string::npos) << shown.out;
    auto options = scheduler_.client({"/usr/bin/lpoptions", "-p", "fax"});
    EXPECT_NE(options.out.find("auth-info-required=username,password"), std::string::npos) << options.out;
    EXPECT_EQ(scheduler_.client({"/usr/bin/lpstat", "-v", "evil"}).status == 0, false);
    auto enabled = scheduler_.client({"/usr/bin/lpstat", "-p", "fax"});
    EXPECT_EQ(enabled.out.find("disabled"), std::string::npos) << enabled.out;
    // The administrator, on the socket, still can.
    auto admin = scheduler_.client({"/usr/sbin/lpadmin", "-p", "fax", "-o", "printer-is-shared=false"});
    EXPECT_EQ(admin.status, 0) << admin.err;
}

// A second local user who reads every process's command line and environment while a fax is
// printed (as the attack on the old option did) finds neither the password nor its obscured
// form. The device is reached through a gate of the test's own that holds the backend's
// connection until the reader has gone over /proc twice, so that the backend is seen alive.
TEST_F(PrintPath, AnotherLocalUserReadingProcessesDuringAPrintFindsNoPassword) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the reader as another user";
    if (slurp("/proc/mounts").find("hidepid=") != std::string::npos) GTEST_SKIP() << "/proc hides other users' processes";
    auto device = startDevice("1234");
    GatedProxy gate(device->port());
    const std::string ourQueueURI = uriOf(gate.port(), device->fingerprint());
    addFaxQueue(ourQueueURI);

    const fs::path seen = dir_.path() / "seen";
    fs::create_directories(seen);
    fs::permissions(seen, fs::perms::all);
    // Each pass copies every readable command line or environment that holds the fax option or
    // a credential, then counts itself. The patterns are in a file: in its own command line
    // the reader would find them.
    dir_.write("seen/patterns", std::string(faxticket::kOptionName) + "\nAUTH_PASSWORD\n" + obscured("1234") + "\n");
    const fs::path reader = dir_.write("reader.sh", R"sh(#!/bin/sh
out="$1"; n=0
while [ ! -e "$out/stop" ]; do
  for f in /proc/[0-9]*/cmdline /proc/[0-9]*/environ; do
    if grep -q -a -F -f "$out/patterns" "$f" 2>/dev/null; then
      pid="${f#/proc/}"; pid="${pid%%/*}"
      tr '\0' '\n' < "$f" > "$out/$n-$pid-$(basename "$f")" 2>/dev/null
    fi
  done
  n=$((n + 1)); echo "$n" > "$out/passes.new"; mv "$out/passes.new" "$out/passes"
done
)sh");
    fs::permissions(reader, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                                fs::perms::group_read | fs::perms::group_exec);
    pelmora::test::Background scanner({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                       "/bin/sh", reader.string(), seen.string()});
    auto passes = [&] {
        std::string text = slurp(seen / "passes");
        return text.empty() ? 0 : std::stoi(text);
    };

    auto r = printSample(sampleScript());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(gate.waitForClient()) << scheduler_.errorLog();
    const int from = passes();
    for (int i = 0; i < 1200 && passes() < from + 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(passes(), from + 2) << "the reader did not go over /proc while the backend waited";
    gate.open();
    auto line = device->process().readLine();
    ASSERT_TRUE(line) << device->errors() << scheduler_.errorLog();
    EXPECT_NE(line->find("stored: 2 recipients"), std::string::npos) << *line;
    dir_.write("seen/stop", "");
    scanner.wait();

    // The reader saw the backend's command line with the fax option, and nothing else.
    int backendLines = 0;
    for (const auto &e : fs::directory_iterator(seen)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("passes", 0) == 0 || name == "stop" || name == "patterns") continue;
        const std::string text = slurp(e.path());
        EXPECT_EQ(text.find("AUTH_PASSWORD"), std::string::npos) << name;
        EXPECT_EQ(text.find(obscured("1234")), std::string::npos) << name;
        // Only this test's backend (named by its device URI, its first argument) counts: the
        // tests that run beside it print forged jobs of their own.
        if (text.rfind(ourQueueURI + "\n", 0) != 0) continue;
        std::smatch m;
        const std::string option = std::string(faxticket::kOptionName) + "=([A-Za-z0-9_,-]+)";
        if (!std::regex_search(text, m, std::regex(option))) continue;
        ++backendLines;
        auto entries = faxticket::decodeOption(m[1].str(), nullptr);
        ASSERT_TRUE(entries) << name;
        EXPECT_EQ(entries->count(kPrefix + "DFaxPassword"), 0u) << name;
        for (const auto &[key, value] : *entries) EXPECT_NE(value, "1234") << name << " " << key;
    }
    EXPECT_GT(backendLines, 0) << "the reader never saw the backend, so it proves nothing";
}

// The scheduler gives up a job after its last retry (here JobRetryLimit 3) and aborts it; the
// backend holds it instead at that attempt, with the reason, and each release after that is one
// more attempt, held again while the device stays away; it arrives once the device is back.
TEST(PrintPathRetries, AfterTheLastRetryTheJobIsHeldNeverAbortedAndArrivesWhenReleased) {
    TempDir dir;
    PrivateScheduler scheduler(dir.path(), {"JobRetryLimit 3"});
    const fs::path outbox = dir.path() / "outbox";
    const std::string state = (dir.path() / "device-state").string();
    std::string fingerprint;
    int port = 0;
    {
        pelmora::test::Device first(dir.path(), "", "1234", {"--outbox", outbox.string(), "--state-dir", state});
        fingerprint = first.fingerprint();
        port = first.port();
        first.process().stop(SIGTERM);
    }
    scheduler.addQueue("fax", "vuruzodoz://127.0.0.1:" + std::to_string(port) + "/?fingerprint=" + fingerprint,
                       sourceDir() / "samples" / "VuruzoDozFax.ppd", {"auth-info-required=username,password"});
    pdehost::JobRequest job;
    job.title = "letter";
    job.files = {dir.write("letter.pdf", smallPDF()).string()};
    job.entries = {{kPrefix + "DFaxDestinationNumber", "1"},
                   {kPrefix + "DFaxDestinationName1", "Head Office"},
                   {kPrefix + "DFaxDestinationPhoneNumber1", "0301234599"}};
    job.password = "1234";
    std::string error;
    cupsSetServer(scheduler.server().c_str());
    auto connection = pdehost::connectToQueue("fax", &error);
    ASSERT_TRUE(connection) << error;
    auto id = pdehost::submitJob(*connection, job, &error);
    ASSERT_TRUE(id) << error;
    const std::string name = "fax-" + std::to_string(*id);

    struct Attempt {
        std::string message, holdUntil;
    } expected[] = {
        {"the job will be retried (attempt 1 of 3)", "no-hold"},
        {"the job will be retried (attempt 2 of 3)", "no-hold"},
        {"tried 3 times, the job is held until it is released", "indefinite"},
        {"tried 4 times, the job is held until it is released", "indefinite"},
        {"tried 5 times, the job is held until it is released", "indefinite"},
    };
    for (const auto &e : expected) {
        auto held = scheduler.waitForJob(*id, {kHeld, kCompleted, kAborted, kCanceled});
        ASSERT_TRUE(held) << e.message;
        ASSERT_EQ(held->state, kHeld) << e.message << ": " << held->message << scheduler.errorLog();
        EXPECT_NE(held->message.find("cannot be reached"), std::string::npos) << held->message;
        EXPECT_NE(held->message.find(e.message), std::string::npos) << held->message;
        auto release = scheduler.client({"/usr/bin/lp", "-i", name, "-H", "resume"});
        ASSERT_EQ(release.status, 0) << release.err;
    }
    auto last = scheduler.waitForJob(*id, {kHeld, kCompleted, kAborted, kCanceled});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->state, kHeld) << last->message;
    EXPECT_EQ(scheduler.errorLog().find("unsuccessful attempts"), std::string::npos) << scheduler.errorLog();

    pelmora::test::Device device(dir.path(), "", "1234",
                                 {"--outbox", outbox.string(), "--state-dir", state, "--port", std::to_string(port)});
    auto release = scheduler.client({"/usr/bin/lp", "-i", name, "-H", "resume"});
    ASSERT_EQ(release.status, 0) << release.err;
    ASSERT_TRUE(device.process().readLine()) << device.errors() << scheduler.errorLog();
    EXPECT_EQ(storedJobs(outbox).size(), 1u);
}

// pdehost reaching a scheduler by an address of another machine: everything it says goes in
// TLS, though the user's client settings ask for no encryption. A recording relay of the test's
// own, on this machine's own non-loopback address, sits between pdehost and the scheduler and
// keeps every byte pdehost sent; the fax still arrives.
TEST_F(PrintPath, ToASchedulerOnAnotherMachineThePrintTravelsEncrypted) {
    auto address = nonLoopbackAddress();
    if (!address) GTEST_SKIP() << "this machine has no address but loopback";
    auto device = startDevice("1234");
    // A scheduler that answers to the name its clients use for it, as a server of the office does.
    PrivateScheduler office(dir_.path() / "office",
                            {"ServerAlias *", "<Location />\n  Order allow,deny\n  Allow all\n</Location>"});
    office.addQueue("fax", uriOf(device->port(), device->fingerprint()), sourceDir() / "samples" / "VuruzoDozFax.ppd",
                    {"auth-info-required=username,password"});
    const std::string server = office.server();
    GatedProxy relay(std::stoi(server.substr(server.rfind(':') + 1)), *address);
    relay.open();

    auto r = pdehost({"--printer", "fax", "--script", sampleScript(), "--transcript", (dir_.path() / "transcript").string(),
                      document_.string()},
                     {{"CUPS_SERVER", *address + ":" + std::to_string(relay.port())}, {"CUPS_ENCRYPTION", "Never"}});
    ASSERT_EQ(r.status, 0) << r.err << office.errorLog();
    auto line = device->process().readLine();
    ASSERT_TRUE(line) << device->errors() << office.errorLog();
    EXPECT_NE(line->find("stored: 2 recipients"), std::string::npos) << *line;

    const std::string sent = relay.sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.find("Upgrade: TLS/"), std::string::npos) << "the first request asks for TLS";
    for (const std::string &text : {std::string(faxticket::kOptionName), std::string("auth-info"), std::string("Head Office"),
                                   std::string("letter.pdf"), std::string("%PDF-")})
        EXPECT_EQ(sent.find(text), std::string::npos) << text << " went in clear";
}

// Entries that CUPS would otherwise reshape (quotes, white space, "=", "{", commas, tabs,
// backslashes, line ends, non-ASCII) and the most recipients the device takes. Fax numbers and
// the sender name hold no control characters, which the device refuses (a test below).
TEST_F(PrintPath, HostileEntriesReachTheDeviceUnchanged) {
    auto device = startDevice("1234");
    addFaxQueue(uriOf(device->port(), device->fingerprint()));
    const std::vector<std::string> hostile = {
        "He said \"hi\"", "it's", "a=b c=d", "{x=1 y=2}", "{", "tab\there", "comma, here", "back\\slash",
        "line\nend", "Zoë Ünal — 東京", " leading and trailing ", "", "=", "'single'", "$(rm -rf /)", "a\\,b"};
    // The password entry is left out of the option; the password goes as auth-info.
    std::map<std::string, std::string> entries = {
        {kPrefix + "DFaxPassword", obscured("1234")},
        {kPrefix + "DFaxDelayedPrint", "0"},
        {kPrefix + "DFaxDelayedTime", "08:30"},
        {kPrefix + "DFaxDestinationNumber", "30"},
        {kPrefix + "DFaxCoverSenderName", "{\"sender\" = \"Zoë\"} "},
    };
    std::vector<pelmora::FaxRecipient> expected;
    for (int i = 1; i <= 30; ++i) {
        std::string name = hostile[static_cast<size_t>(i) % hostile.size()] + " " + std::to_string(i);
        std::string number = "+49 (30) 1234-" + std::to_string(i) + (i % 3 ? "" : " \"ext\", {9}");
        entries[kPrefix + "DFaxDestinationName" + std::to_string(i)] = name;
        entries[kPrefix + "DFaxDestinationPhoneNumber" + std::to_string(i)] = number;
        expected.push_back({name, number});
    }
    std::string error;
    pdehost::JobRequest job;
    job.title = "hostile";
    job.files = {document_.string()};
    job.choices = {{"ZVFaxImageQuality", "Photo"}, {"ZVFaxCoverPageMode", "Detailed"}};
    job.entries = entries;
    job.password = "1234";
    cupsSetServer(scheduler_.server().c_str());
    auto reconnected = pdehost::connectToQueue("fax", &error);
    ASSERT_TRUE(reconnected) << error;
    auto id = pdehost::submitJob(*reconnected, job, &error);
    ASSERT_TRUE(id) << error;
    ASSERT_TRUE(device->process().readLine()) << device->errors() << scheduler_.errorLog();

    auto jobs = storedJobs(outbox());
    ASSERT_EQ(jobs.size(), 1u);
    json stored = json::parse(slurp(jobs[0] / "job.json"));
    ASSERT_EQ(stored["recipients"].size(), 30u);
    for (size_t i = 0; i < 30; ++i) {
        EXPECT_EQ(stored["recipients"][i]["name"], expected[i].name) << i;
        EXPECT_EQ(stored["recipients"][i]["number"], expected[i].number) << i;
    }
    EXPECT_EQ(stored["senderName"], "{\"sender\" = \"Zoë\"} ");
    EXPECT_EQ(stored["delayedSend"], false);
    EXPECT_FALSE(stored.contains("delayedTime"));
    EXPECT_EQ(stored["options"]["ZVFaxImageQuality"], "Photo");
    EXPECT_EQ(stored["options"]["ZVFaxCoverPageMode"], "Detailed");
    EXPECT_EQ(stored["options"]["ZVFaxTransmissionReport"], "OnError") << "the PPD's default";
}

}  // namespace
}  // namespace vdz::test
