// The print path under the faults of a network and of a machine: a TCP proxy of the test's own
// between the backend and the device that holds back, trickles or slows the bytes, and the
// backend killed with SIGKILL at chosen moments, with a real private scheduler whose job states
// are what a user sees.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <cups/cups.h>

#include <gtest/gtest.h>

#include "pdehost/PrintQueue.h"
#include "pelmora/core/DeviceClient.h"
#include "tests/pelmora/PelmoraTestSupport.h"
#include "tests/printpath/PrivateScheduler.h"
#include "tests/support/StallingProxy.h"

namespace vdz::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kHeld = 4, kCanceled = 7, kAborted = 8, kCompleted = 9;
const std::string kPrefix = "com.brenlo.dvk.print.printsettings.";

std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A PDF of about `bytes` bytes: a page and a comment that fills it up.
std::string pdfOf(size_t bytes) {
    std::string pdf = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                      "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\n%";
    for (size_t i = 0; pdf.size() < bytes; ++i) pdf += static_cast<char>('a' + i % 26);
    return pdf + "\ntrailer<</Root 1 0 R>>\n%%EOF\n";
}

template <typename Condition>
bool waitUntil(Condition done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class PrintPathFault : public ::testing::Test {
protected:
    explicit PrintPathFault(std::vector<std::string> schedulerConfig = {})
        : scheduler_(dir_.path(), std::move(schedulerConfig)) {}

    fs::path outbox() const { return dir_.path() / "outbox"; }
    // A device that needs no password, so that these tests are about the network only.
    void startDevice(std::vector<std::string> extra = {"--no-password"}) {
        // The backend follows the device's sending to its end: the device's clock runs fast.
        extra.insert(extra.end(), {"--outbox", outbox().string(), "--clock-start", "2030-01-07T08:00:00",
                                   "--clock-rate", "200"});
        device_ = std::make_unique<pelmora::test::Device>(dir_.path(), "", "1234", extra);
        proxy_ = std::make_unique<StallingProxy>(device_->port());
    }
    // The queue reaches the device through the proxy, giving up after `timeout` seconds without
    // progress.
    void addFaxQueue(int timeoutSeconds, const std::vector<std::string> &options = {}) {
        const std::string uri = "vuruzodoz://127.0.0.1:" + std::to_string(proxy_->port()) +
                                "/?fingerprint=" + device_->fingerprint() + "&timeout=" + std::to_string(timeoutSeconds);
        scheduler_.addQueue("fax", uri, sourceDir() / "samples" / "VuruzoDozFax.ppd", options);
    }
    // The password, when one is given, goes as the job's auth-info.
    int print(size_t documentBytes, std::map<std::string, std::string> entries = {},
              std::optional<std::string> password = std::nullopt) {
        document_ = pdfOf(documentBytes);
        pdehost::JobRequest job;
        job.title = "letter";
        job.files = {dir_.write("letter.pdf", document_).string()};
        job.entries = {{kPrefix + "DFaxDelayedPrint", "0"},
                       {kPrefix + "DFaxDelayedTime", "08:30"},
                       {kPrefix + "DFaxDestinationNumber", "1"},
                       {kPrefix + "DFaxDestinationName1", "Head Office"},
                       {kPrefix + "DFaxDestinationPhoneNumber1", "0301234599"}};
        for (auto &[k, v] : entries) job.entries[k] = v;
        job.password = password;
        std::string error;
        cupsSetServer(scheduler_.server().c_str());
        auto connection = pdehost::connectToQueue("fax", &error);
        EXPECT_TRUE(connection) << error;
        if (!connection) return -1;
        auto id = pdehost::submitJob(*connection, job, &error);
        EXPECT_TRUE(id) << error;
        return id.value_or(-1);
    }
    std::vector<fs::path> stored() const {
        std::vector<fs::path> jobs;
        if (fs::exists(outbox()))
            for (const auto &e : fs::directory_iterator(outbox()))
                if (e.path().filename().string()[0] != '.') jobs.push_back(e.path());
        return jobs;
    }
    // The backend the scheduler runs now, found by its program file; -1 when none runs.
    pid_t backendPid() const {
        const fs::path program = scheduler_.spool().parent_path() / "serverbin" / "backend" / "vuruzodoz";
        std::error_code ec;
        for (const auto &e : fs::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            if (fs::read_symlink(e.path() / "exe", ec) == program) return static_cast<pid_t>(std::stoi(name));
        }
        return -1;
    }
    std::string jobMessage(int id) const {
        auto job = scheduler_.job(id);
        return job ? job->message : std::string();
    }
    // The device's name for a job, from the line it printed when it stored it.
    static std::string storedIdIn(const std::string &line) {
        const std::string start = "pelmora-device: fax job ";
        return line.substr(start.size(), line.find(' ', start.size()) - start.size());
    }
    // The next line the device prints that starts with `start`.
    std::optional<std::string> deviceLine(const std::string &start) {
        while (auto line = device_->process().readLine())
            if (line->rfind(start, 0) == 0) return line;
        return std::nullopt;
    }

    TempDir dir_;
    PrivateScheduler scheduler_;
    std::unique_ptr<pelmora::test::Device> device_;
    std::unique_ptr<StallingProxy> proxy_;
    std::string document_;
};

// The device stores the upload and then answers after the backend has given up: the retry
// sends the job again with its job-uuid, and the device answers it as the first time.
TEST_F(PrintPathFault, ADeviceThatAnswersLateStoresTheFaxOnceAndTheRetryIsAnsweredAsTheFirst) {
    startDevice();
    addFaxQueue(2);
    proxy_->holdToClientOnceServerHas(200000);
    const int id = print(400000);
    auto first = deviceLine("pelmora-device: fax job ");
    ASSERT_TRUE(first) << device_->errors();
    EXPECT_NE(first->find(" stored: 1 recipient, "), std::string::npos) << *first;
    auto held = scheduler_.waitForJob(id, {kHeld, kCompleted, kAborted, kCanceled});
    ASSERT_TRUE(held);
    EXPECT_EQ(held->state, kHeld) << held->message;
    EXPECT_NE(held->message.find("made no progress for 2000 ms waiting for the answer"), std::string::npos)
        << held->message;

    proxy_->setToClient(StallingProxy::kPass);
    auto resume = scheduler_.client({"/usr/bin/lp", "-i", "fax-" + std::to_string(id), "-H", "resume"});
    ASSERT_EQ(resume.status, 0) << resume.err;
    auto again = deviceLine("pelmora-device: fax job ");
    ASSERT_TRUE(again) << device_->errors();
    const std::string storedId = storedIdIn(*first);
    EXPECT_EQ(again->rfind("pelmora-device: fax job " + storedId + " sent again (urn:uuid:", 0), 0u) << *again;
    auto done = scheduler_.waitForJob(id, {kCompleted, kHeld, kAborted, kCanceled});
    if (done) {
        EXPECT_EQ(done->state, kCompleted) << done->message;
    }
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(slurp(stored()[0] / "document.pdf"), document_);
}

// Killed in the middle of the upload: the scheduler counts the job done (it knows no better),
// but nothing claims a stored fax, the device stores nothing and says the upload broke off.
TEST_F(PrintPathFault, ABackendKilledDuringTheUploadLeavesNothingStoredAndNothingClaimed) {
    startDevice();
    addFaxQueue(30);
    proxy_->setToServer(256 * 1024);
    const int id = print(8u << 20);
    ASSERT_TRUE(waitUntil([&] { return proxy_->passedToServer() > 512 * 1024; })) << scheduler_.errorLog();
    const std::string during = jobMessage(id);
    EXPECT_NE(during.find("not stored until the device confirms"), std::string::npos) << during;
    const pid_t backend = backendPid();
    ASSERT_GT(backend, 0);
    ASSERT_EQ(::kill(backend, SIGKILL), 0);

    auto broke = deviceLine("pelmora-device: ");
    ASSERT_TRUE(broke) << device_->errors();
    EXPECT_TRUE(std::regex_match(*broke, std::regex("pelmora-device: an upload from 127\\.0\\.0\\.1 broke off after "
                                                    "[0-9]+ of [0-9]+ bytes: nothing stored")))
        << *broke;
    EXPECT_TRUE(stored().empty());
    auto after = scheduler_.waitForJob(id, {kCompleted, kHeld, kAborted, kCanceled});
    if (after) {
        EXPECT_EQ(after->message.find("confirmed"), std::string::npos) << after->message;
    }
}

// A scheduler that keeps finished jobs, so that a user can look at one and print it again.
class PrintPathFaultWithHistory : public PrintPathFault {
protected:
    PrintPathFaultWithHistory() : PrintPathFault({"PreserveJobHistory Yes", "PreserveJobFiles Yes"}) {}
};

// Killed after the device stored the fax but before its answer came: the scheduler calls the
// job completed (and, as for every finished job, drops its message); until then its message
// said that nothing was confirmed. Printed again (restarted), it is stored once.
TEST_F(PrintPathFaultWithHistory, ABackendKilledBeforeTheAnswerLeavesOneFaxWhenTheJobIsPrintedAgain) {
    startDevice();
    addFaxQueue(30);
    proxy_->holdToClientOnceServerHas(100000);
    const int id = print(200000);
    auto first = deviceLine("pelmora-device: fax job ");
    ASSERT_TRUE(first) << device_->errors();
    const std::string storedId = storedIdIn(*first);
    const std::string waiting = jobMessage(id);
    EXPECT_NE(waiting.find("not stored until the device confirms"), std::string::npos) << waiting;
    EXPECT_EQ(waiting.find(storedId), std::string::npos) << waiting;
    ASSERT_TRUE(waitUntil([&] { return backendPid() > 0; }));
    ASSERT_EQ(::kill(backendPid(), SIGKILL), 0);
    auto killed = scheduler_.waitForJob(id, {kCompleted, kHeld, kAborted, kCanceled});
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->state, kCompleted) << "what the scheduler makes of a killed backend";

    proxy_->setToClient(StallingProxy::kPass);
    auto restart = scheduler_.client({"/usr/bin/lp", "-i", "fax-" + std::to_string(id), "-H", "restart"});
    ASSERT_EQ(restart.status, 0) << restart.err;
    auto again = deviceLine("pelmora-device: fax job ");
    ASSERT_TRUE(again) << device_->errors();
    EXPECT_EQ(again->rfind("pelmora-device: fax job " + storedId + " sent again", 0), 0u) << *again;
    auto done = scheduler_.waitForJob(id, {kCompleted, kHeld, kAborted, kCanceled});
    ASSERT_TRUE(done);
    EXPECT_EQ(done->state, kCompleted) << done->message;
    EXPECT_EQ(stored().size(), 1u);
}

// A device that trickles its side of the TLS handshake (8 bytes a second) is given up after
// the time-out without progress, and the job waits to be retried.
TEST_F(PrintPathFault, ADeviceThatTricklesTheHandshakeIsGivenUpAfterTheTimeOut) {
    startDevice();
    addFaxQueue(2);
    proxy_->setToClient(8);
    const int id = print(10000);
    auto held = scheduler_.waitForJob(id, {kHeld, kCompleted, kAborted, kCanceled});
    ASSERT_TRUE(held);
    EXPECT_EQ(held->state, kHeld) << held->message;
    EXPECT_NE(held->message.find("made no progress for 2000 ms in the secure handshake"), std::string::npos)
        << held->message;
    EXPECT_LT(proxy_->passedToClient(), 1000u) << "given up long before the handshake could end";
    EXPECT_TRUE(stored().empty());
}

// A slow but steady link takes longer than the time-out in all, and the fax arrives: the
// time-out bounds the lack of progress, not the exchange.
TEST_F(PrintPathFault, ASlowButSteadyLinkCompletesThoughItTakesLongerThanTheTimeOut) {
    startDevice();
    addFaxQueue(1);
    proxy_->setToServer(512 * 1024);
    const auto started = Clock::now();
    const int id = print(2u << 20);
    auto line = deviceLine("pelmora-device: ");
    ASSERT_TRUE(line) << device_->errors() << scheduler_.errorLog();
    EXPECT_EQ(line->rfind("pelmora-device: fax job ", 0), 0u) << *line;
    EXPECT_GT(Clock::now() - started, std::chrono::seconds(2)) << "the link was slower than the time-out";
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(slurp(stored()[0] / "document.pdf"), document_);
    auto done = scheduler_.waitForJob(id, {kCompleted, kHeld, kAborted, kCanceled});
    if (done) {
        EXPECT_EQ(done->state, kCompleted) << done->message;
    }
}

// Guessed at from elsewhere, the device is locked; a job printed meanwhile is held with the
// reason, never cancelled or dropped.
TEST_F(PrintPathFault, AJobForALockedDeviceIsHeldWithTheReason) {
    startDevice({"--lockout-seconds", "600"});
    addFaxQueue(30, {"auth-info-required=username,password"});
    pelmora::DeviceSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<uint16_t>(device_->port());
    settings.fingerprint = device_->fingerprint();
    pelmora::FaxJob guess;
    guess.recipients = {{"x", "1"}};
    guess.documentName = "document.pdf";
    std::string ignored;
    for (const char *password : {"0000", "1111", "2222"}) {
        guess.password = password;
        (void)pelmora::DeviceClient(settings).sendFaxJob(guess, "x", ignored);
    }
    const int id = print(1000, {}, "1234");
    auto held = scheduler_.waitForJob(id, {kHeld, kCompleted, kAborted, kCanceled});
    ASSERT_TRUE(held);
    EXPECT_EQ(held->state, kHeld) << held->message;
    EXPECT_NE(held->message.find("the device is locked after too many wrong passwords"), std::string::npos)
        << held->message;
    EXPECT_TRUE(stored().empty());
}

}  // namespace
}  // namespace vdz::test
