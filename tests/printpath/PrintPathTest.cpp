// The whole print path with real parts on loopback: a private scheduler with a queue made by
// lpadmin from the sample PPD and the built backend, a pelmora-device with an outbox, and
// pdehost printing through the queue.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <cups/cups.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
    void addFaxQueue(const std::string &uri) {
        scheduler_.addQueue("fax", uri, sourceDir() / "samples" / "VuruzoDozFax.ppd");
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

TEST_F(PrintPath, AWrongPasswordHoldsTheJobWithItsReasonAndOnlyTheOwnerSeesTheEntries) {
    auto device = startDevice("9876");
    addFaxQueue(uriOf(device->port(), device->fingerprint()));
    auto r = printSample(sampleScript());
    ASSERT_EQ(r.status, 0) << r.err;
    const int id = jobIdOf(r);
    auto held = scheduler_.waitForJob(id, {kHeld, kCompleted, kAborted, kCanceled});
    ASSERT_TRUE(held);
    EXPECT_EQ(held->state, kHeld) << held->message;
    EXPECT_NE(held->message.find("the device refused the fax password"), std::string::npos) << held->message;
    auto shown = scheduler_.client({"/usr/bin/lpstat", "-l", "-p", "fax"});
    EXPECT_NE(shown.out.find("the device refused the fax password"), std::string::npos) << shown.out;
    EXPECT_TRUE(storedJobs(outbox()).empty());

    // The entries are the owner's: another user asking for the job's attributes is not shown
    // them, and so never sees the obscured password.
    auto mine = scheduler_.jobAttributes(id, userName());
    ASSERT_TRUE(mine.count(faxticket::kOptionName)) << "the owner sees the entries";
    auto entries = faxticket::decodeOption(mine[faxticket::kOptionName], nullptr);
    ASSERT_TRUE(entries);
    EXPECT_EQ((*entries)[kPrefix + "DFaxPassword"], obscured("1234"));
    auto theirs = scheduler_.jobAttributes(id, "intruder");
    ASSERT_FALSE(theirs.empty()) << "the other user is answered";
    for (const auto &[name, value] : theirs) {
        EXPECT_EQ(value.find(mine[faxticket::kOptionName].substr(0, 40)), std::string::npos) << name;
        EXPECT_EQ(value.find(obscured("1234")), std::string::npos) << name;
    }

    // Cancelled, the job leaves nothing of its entries in the spool.
    auto cancel = scheduler_.client({"/usr/bin/cancel", "fax-" + std::to_string(id)});
    ASSERT_EQ(cancel.status, 0) << cancel.err;
    scheduler_.waitForJob(id, {kCanceled}, std::chrono::seconds(5));
    EXPECT_EQ(filesHolding(scheduler_.spool(), mine[faxticket::kOptionName].substr(0, 40)), std::vector<fs::path>{});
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

// Entries that CUPS would otherwise reshape (quotes, white space, "=", "{", commas, tabs,
// backslashes, line ends, non-ASCII) and the most recipients the device takes. Fax numbers and
// the sender name hold no control characters, which the device refuses (a test below).
TEST_F(PrintPath, HostileEntriesReachTheDeviceUnchanged) {
    auto device = startDevice("1234");
    addFaxQueue(uriOf(device->port(), device->fingerprint()));
    const std::vector<std::string> hostile = {
        "He said \"hi\"", "it's", "a=b c=d", "{x=1 y=2}", "{", "tab\there", "comma, here", "back\\slash",
        "line\nend", "Zoë Ünal — 東京", " leading and trailing ", "", "=", "'single'", "$(rm -rf /)", "a\\,b"};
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
