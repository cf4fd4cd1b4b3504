// The device sends what it stored: a real pelmora-device with a line file and a fast clock,
// asked about its jobs as the print path and the tools ask, and killed the ways a device can
// be while it sends.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pelmora/core/DeviceClient.h"
#include "pelmora/core/FaxJob.h"
#include "pelmora/core/SentFax.h"
#include "tests/pelmora/PelmoraTestSupport.h"

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;

// Two page objects under one page tree: the device counts two pages.
const std::string kTwoPages = "%PDF-1.4\n1 0 obj <</Type /Pages /Kids [2 0 R 3 0 R] /Count 2>> endobj\n"
                              "2 0 obj <</Type /Page /Parent 1 0 R>> endobj\n3 0 obj <</Type/Page/Parent 1 0 R>> endobj\n%%EOF\n";

// A job is followed through two records: the state the device reports, and calls.log in the job's
// folder, which notes deliveries and outlives the device process. Comparing the two shows whether
// someone was sent a fax twice. A test usually sends, waits with waitFor and then counts with
// deliveries.
class FaxSendingTest : public PrivateHome {
protected:
    fs::path outbox() const { return scratch() / "outbox"; }
    fs::path lineFile() const { return scratch() / "line.json"; }

    // The clock starts at 08:00 of a fixed day and runs `rate` times as fast as the real one.
    std::unique_ptr<Device> startDevice(double rate, std::vector<std::string> extra = {}) {
        // The arguments in `extra` come last. The rate goes through std::to_string, so 60 is
        // passed as "60.000000".
        std::vector<std::string> args = {"--outbox",      outbox().string(), "--clock-start", "2030-01-07T08:00:00",
                                         "--clock-rate",  std::to_string(rate)};
        // The line file has to be written before the device starts; without it the option is left
        // out.
        if (fs::exists(lineFile())) args.insert(args.end(), {"--line", lineFile().string()});
        args.insert(args.end(), extra.begin(), extra.end());
        auto d = std::make_unique<Device>(scratch(), "", "2468", args);
        // This file is for pelmora-abook; DeviceClient gets its settings from settingsFor. It is
        // written at each start because a restarted device may have another port.
        writeSettings(settings(), "127.0.0.1", d->port(), d->fingerprint());
        return d;
    }
    void writeLine(const std::string &json) { std::ofstream(lineFile()) << json; }
    static DeviceSettings settingsFor(Device &device) {
        DeviceSettings s;
        s.host = "127.0.0.1";
        s.port = static_cast<uint16_t>(device.port());
        s.fingerprint = device.fingerprint();
        s.timeoutMs = 10000;
        return s;
    }
    // A time makes it a delayed job; without one it is to be sent at once.
    static FaxJob job(const std::vector<FaxRecipient> &recipients, std::optional<std::string> at = std::nullopt) {
        FaxJob j;
        j.password = "2468";
        j.recipients = recipients;
        j.documentName = "document.pdf";
        if (at) {
            j.delayedSend = true;
            j.delayedTime = *at;
        }
        return j;
    }
    // A refused job is recorded as a failure but does not stop the test, which then goes on with
    // whatever id was filled in.
    std::string send(Device &device, const FaxJob &j) {
        std::string id;
        Status s = DeviceClient(settingsFor(device)).sendFaxJob(j, kTwoPages, id);
        EXPECT_TRUE(s.ok()) << s.message;
        return id;
    }
    SentFax get(Device &device, const std::string &id) {
        SentFax f;
        Status s = DeviceClient(settingsFor(device)).getJob("2468", id, f);
        EXPECT_TRUE(s.ok()) << s.message;
        return f;
    }
    // Polls the device until the job satisfies `done`; the last state seen.
    SentFax waitFor(Device &device, const std::string &id, const std::function<bool(const SentFax &)> &done) {
        SentFax f;
        // At most 3000 rounds with 10 ms between them, so about 30 s and the time of the requests.
        for (int i = 0; i < 3000; ++i) {
            f = get(device, id);
            if (done(f)) return f;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The last state and the device's error output go into the message, since a time-out alone
        // would not tell where the job got stuck. The caller still gets that state and goes on
        // with it.
        ADD_FAILURE() << "the job did not get there: " << sentFaxJSON(f, false) << device.errors();
        return f;
    }
    // How often each recipient received the job, from the device's journal.
    std::vector<int> deliveries(const std::string &id, size_t recipients) const {
        std::vector<int> count(recipients, 0);
        // A job for which no call was made has no journal; the loop then reads nothing and the
        // counts stay at 0.
        std::ifstream in(outbox() / id / "calls.log");
        for (std::string line; std::getline(in, line);) {
            size_t i;
            // The journal counts recipients from 0: "delivered 2" adds one to the third. Other
            // lines do not match and are passed over, and an index beyond the list is ignored.
            if (std::sscanf(line.c_str(), "delivered %zu", &i) == 1 && i < recipients) ++count[i];
        }
        return count;
    }
    // {"jobs", "--json"} becomes "pelmora-abook device jobs --json --password-file" and the path
    // of the file. That file is closed before the tool starts, because the stream lives for one
    // statement.
    vdz::test::ProcessResult abook(const std::vector<std::string> &args) {
        auto pw = scratch() / "pw";
        std::ofstream(pw) << "2468\n";
        std::vector<std::string> argv = {tool("pelmora-abook").string(), "device"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--password-file", pw.string()});
        return vdz::test::run(argv, env());
    }
};

// The numbers are what the line file goes by: the first test gives 100, 200 and 300 their own
// answers and leaves 400 to "*".
const std::vector<FaxRecipient> kFour = {
    {"Head Office", "100"}, {"Branch Office", "200"}, {"Warehouse", "300"}, {"Shop", "400"}};

TEST_F(FaxSendingTest, EachRecipientEndsAsItsLineAnswersWithRetriesAndResendReachesOnlyTheFailed) {
    // Busy twice, then answering; failing, then answering; never answering; the rest answer.
    writeLine(R"({"100": ["busy", "busy", "answer"], "200": ["failure", "answer"], "300": ["no-answer"], "*": ["answer"]})");
    // At rate 2000 a device hour passes in 1.8 s, so the pauses between tries do not hold up the
    // test.
    auto device = startDevice(2000);
    const std::string id = send(*device, job(kFour));
    SentFax f = waitFor(*device, id, [](const SentFax &f) { return f.ended(); });
    ASSERT_EQ(f.recipients.size(), 4u);
    EXPECT_EQ(f.pages, 2);
    // A busy or unanswered number is tried again, a failed call is not: 200 ends after one try
    // although its next answer would be good. 300 has a single answer in its list and yet gets
    // four tries, so the last answer of a list is repeated.
    struct Expected {
        Transmission status;
        int tries, pages;
        std::string reason;
    } expected[] = {{Transmission::Completed, 3, 2, ""},
                    {Transmission::Aborted, 1, 0, "the call failed"},
                    {Transmission::Aborted, 4, 0, "no answer (4 tries)"},  // the first call and 3 retries
                    {Transmission::Completed, 1, 2, ""}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(f.recipients[i].status, expected[i].status) << i;
        EXPECT_EQ(f.recipients[i].tries, expected[i].tries) << i;
        EXPECT_EQ(f.recipients[i].pages, expected[i].pages) << i;
        EXPECT_EQ(f.recipients[i].reason, expected[i].reason) << i;
    }
    // Those who completed have one delivery in the journal and those who aborted have none.
    EXPECT_EQ(deliveries(id, 4), (std::vector<int>{1, 0, 0, 1}));

    // The list as the tool prints it: exactly these fields, a reason only where not completed.
    auto r = abook({"jobs", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto listed = nlohmann::ordered_json::parse(r.out);
    ASSERT_EQ(listed.size(), 1u);
    std::vector<std::string> keys;
    for (auto it = listed[0].begin(); it != listed[0].end(); ++it) keys.push_back(it.key());
    // The job was not delayed, so the list has no field for a time.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "received", "document", "recipients"}));
    EXPECT_EQ(listed[0]["recipients"][0],
              nlohmann::ordered_json::parse(
                  R"({"name":"Head Office","number":"100","status":"completed","tries":3,"pages":2})"));
    EXPECT_EQ(listed[0]["recipients"][1],
              nlohmann::ordered_json::parse(
                  R"({"name":"Branch Office","number":"200","status":"aborted","tries":1,"pages":0,"reason":"the call failed"})"));

    // Sent again to the one that failed (by number); the others get nothing more.
    r = abook({"resend", id, "--recipient", "2"});
    // The tool counts recipients from 1, so "2" is recipients[1]. Its next call gets the second
    // answer in its list, "answer".
    ASSERT_EQ(r.status, 0) << r.err;
    // The job had already ended once. The wait works because the recipient is waiting again by the
    // time the tool returns; otherwise the old state would satisfy it at once.
    f = waitFor(*device, id, [](const SentFax &f) { return f.ended(); });
    EXPECT_EQ(f.recipients[1].status, Transmission::Completed);
    EXPECT_EQ(f.recipients[1].tries, 1) << "a resend starts its tries again";
    EXPECT_EQ(f.recipients[2].status, Transmission::Aborted);
    EXPECT_EQ(deliveries(id, 4), (std::vector<int>{1, 1, 0, 1}));

    // --failed picks what is aborted now: only the unanswered number, which fails again.
    r = abook({"resend", id, "--failed"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Two recipients had failed at first. The one reached by the resend no longer counts, which
    // leaves one.
    EXPECT_NE(r.out.find("again to 1 recipient"), std::string::npos) << r.out;
    f = waitFor(*device, id, [](const SentFax &f) { return f.ended(); });
    EXPECT_EQ(f.recipients[2].status, Transmission::Aborted);
    EXPECT_EQ(deliveries(id, 4), (std::vector<int>{1, 1, 0, 1}));
}

TEST_F(FaxSendingTest, ADelayedFaxWaitsForItsTimeAndOneCanceledBeforeItSendsNothing) {
    // A device minute passes in a real second.
    auto device = startDevice(60);
    // At rate 60 the clock goes from 08:00 to 08:01 in one real second, so the cancel below has to
    // arrive within that second.
    const std::string canceled = send(*device, job({{"A", "100"}}, "08:01"));
    const std::string kept = send(*device, job({{"B", "200"}, {"C", "300"}}, "08:02"));
    SentFax f = get(*device, kept);
    ASSERT_EQ(f.delayedTime, "08:02");
    EXPECT_EQ(f.recipients[0].status, Transmission::Pending);
    EXPECT_EQ(f.recipients[0].reason, "to be sent at 08:02");

    SentFax after;
    // On success `after` holds the job as it is after the cancel, so no second question is needed.
    ASSERT_TRUE(DeviceClient(settingsFor(*device)).cancelJob("2468", canceled, after).ok());
    EXPECT_EQ(after.recipients[0].status, Transmission::Canceled);
    // Nothing is left to cancel, and an ended recipient is not "still pending".
    Status again = DeviceClient(settingsFor(*device)).cancelJob("2468", canceled, after);
    EXPECT_EQ(again.code, PELM_ERR_INVALID_ARGUMENT) << again.message;

    // The kept job is due a minute later than the canceled one. Once it has ended, the canceled
    // job's time has passed too, and the checks below mean something.
    f = waitFor(*device, kept, [](const SentFax &f) { return f.ended(); });
    EXPECT_EQ(f.count(Transmission::Completed), 2u);
    f = get(*device, canceled);
    EXPECT_EQ(f.recipients[0].status, Transmission::Canceled);
    EXPECT_EQ(f.recipients[0].tries, 0);
    // The device keeps its journal from the first call on, so a missing file is stronger proof
    // than one without deliveries.
    EXPECT_FALSE(fs::exists(outbox() / canceled / "calls.log")) << "no call was made for it";
}

TEST_F(FaxSendingTest, ADeviceKilledWhileSendingGoesOnWithoutSendingAnyoneTwice) {
    const std::vector<FaxRecipient> six = {{"R1", "1"}, {"R2", "2"}, {"R3", "3"}, {"R4", "4"}, {"R5", "5"}, {"R6", "6"}};
    std::string id;
    {
        auto device = startDevice(200);
        id = send(*device, job(six));
        // Killed in the middle of the job, in whatever write it is doing.
        waitFor(*device, id, [](const SentFax &f) { return f.count(Transmission::Completed) >= 2; });
        // SIGKILL cannot be caught, so the device gets no chance to finish a write or tidy up. At
        // least two recipients are done by then, and the others may be waiting or in a call.
        device->process().stop(SIGKILL);
    }
    // The same outbox is given to a new process, which has to find the unfinished job by itself;
    // the test does not send it again.
    auto device = startDevice(200);
    SentFax f = waitFor(*device, id, [](const SentFax &f) { return f.ended(); });
    EXPECT_EQ(f.count(Transmission::Completed), 6u) << sentFaxJSON(f, false);
    // Exactly one for each: a 2 would be a fax sent twice, a 0 one marked completed without a
    // delivery.
    EXPECT_EQ(deliveries(id, 6), std::vector<int>(6, 1));
    for (const auto &e : fs::directory_iterator(outbox() / id))
        EXPECT_NE(e.path().filename().string().rfind(".status-", 0), 0u) << "a half-written status is cleared";
}

TEST_F(FaxSendingTest, ADeviceEndedBetweenADeliveryAndItsStatusDoesNotSendItAgain) {
    std::string id;
    {
        auto device = startDevice(500, {"--fault", "die-after-delivery"});
        id = send(*device, job(kFour));
        // Waiting for the end also makes sure that the files read next are final.
        EXPECT_EQ(device->process().wait(), 9);
    }
    // The journal has the delivery; the status still says "processing".
    EXPECT_EQ(deliveries(id, 4), (std::vector<int>{1, 0, 0, 0}));
    // No device is running at this point, so the file is read directly.
    auto status = nlohmann::json::parse(std::ifstream(outbox() / id / "status.json"));
    EXPECT_EQ(status["recipients"][0]["status"], "processing");

    // Started without the fault, so that this one can finish the job.
    auto device = startDevice(500);
    SentFax f = waitFor(*device, id, [](const SentFax &f) { return f.ended(); });
    EXPECT_EQ(f.count(Transmission::Completed), 4u);
    // The delivery in the journal counts as the one try; the restart adds no second call.
    EXPECT_EQ(f.recipients[0].tries, 1);
    EXPECT_EQ(deliveries(id, 4), (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(FaxSendingTest, JobsAreListedNewestFirstByPagesAndOnlyWithThePassword) {
    // Nothing gets far: each job stays where the asking finds it. The wrong passwords below
    // are fewer than lock the address out.
    auto device = startDevice(1, {"--lockout-after", "100"});
    std::vector<std::string> ids;
    // The clock starts at 08:00 and runs at real speed, so none of these falls due during the
    // test. ids is oldest first, while the device lists newest first: ids[4], ids[3], ids[2],
    // ids[1], ids[0].
    for (int i = 0; i < 5; ++i) ids.push_back(send(*device, job({{"R", std::to_string(i)}}, "23:59")));
    DeviceClient client(settingsFor(*device));
    SentFaxPage page;
    // The second argument says how many to skip and the third how many to return at most. Skipping
    // one and taking two gives ids[3] and ids[2], while the total stays 5.
    ASSERT_TRUE(client.listJobs("2468", 1, 2, page).ok());
    EXPECT_EQ(page.total, 5u);
    ASSERT_EQ(page.faxes.size(), 2u);
    EXPECT_EQ(page.faxes[0].id, ids[3]);
    EXPECT_EQ(page.faxes[1].id, ids[2]);
    // Skipping four leaves one, however many are asked for.
    ASSERT_TRUE(client.listJobs("2468", 4, 100, page).ok());
    ASSERT_EQ(page.faxes.size(), 1u);
    EXPECT_EQ(page.faxes[0].id, ids[0]);
    // Skipping more jobs than there are is no error; the page is just empty.
    ASSERT_TRUE(client.listJobs("2468", 9, 100, page).ok());
    EXPECT_TRUE(page.faxes.empty());

    // Without the password nothing is told or changed.
    SentFax f;
    EXPECT_EQ(client.listJobs("1357", 0, 10, page).code, PELM_ERR_PASSWORD);
    EXPECT_EQ(client.listJobs("", 0, 10, page).code, PELM_ERR_PASSWORD);
    EXPECT_EQ(client.getJob("1357", ids[0], f).code, PELM_ERR_PASSWORD);
    EXPECT_EQ(client.cancelJob("1357", ids[0], f).code, PELM_ERR_PASSWORD);
    EXPECT_EQ(client.resendJob("1357", ids[0], {0}, f).code, PELM_ERR_PASSWORD);
    // Asked with the right password, the job is still waiting, so the refused cancel and resend
    // changed nothing.
    EXPECT_EQ(get(*device, ids[0]).recipients[0].status, Transmission::Pending);

    struct Case {
        const char *name;
        // A function, so that the request is made inside the loop and not while the table is
        // built. The recipients in these calls count from 0: each job has one, so {1} names
        // someone who is not there.
        std::function<Status()> call;
        std::string reason;
    } cases[] = {
        {"an unknown job", [&] { return client.getJob("2468", "nothing", f); }, "knows no job nothing"},
        {"a resend of a recipient still waiting", [&] { return client.resendJob("2468", ids[0], {0}, f); },
         "still waiting"},
        {"a resend of a recipient it does not have", [&] { return client.resendJob("2468", ids[0], {1}, f); },
         "no such recipient"},
        {"a resend to no one", [&] { return client.resendJob("2468", ids[0], {}, f); }, "nothing"},
    };
    for (const auto &c : cases) {
        Status s = c.call();
        EXPECT_EQ(s.code, PELM_ERR_INVALID_ARGUMENT) << c.name << ": " << s.message;
        EXPECT_NE(s.message.find(c.reason), std::string::npos) << c.name << ": " << s.message;
    }
    // The tool says it the same way, on one line.
    auto r = abook({"job", "nothing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("knows no job nothing"), std::string::npos) << r.err;
    // Naming neither a recipient nor --failed ends with 2, a status of its own beside the 1 for a
    // request the device refuses.
    r = abook({"resend", ids[0]});
    EXPECT_EQ(r.status, 2) << r.err;
}

TEST_F(FaxSendingTest, ALineFileThatIsNoneStopsTheStart) {
    struct Case {
        const char *text, *reason;
    } cases[] = {
        {"[1]", "not a JSON object"},
        {R"({"100": []})", "needs a list of answers"},
        {R"({"100": ["busy", "engaged"]})", "\"engaged\" is none of answer, busy, no-answer, failure"},
    };
    for (const auto &c : cases) {
        writeLine(c.text);
        // The program is run directly, because it is expected to end by itself; run() waits for
        // that and collects its output.
        auto r = vdz::test::run({tool("pelmora-device").string(), "--outbox", outbox().string(), "--password-file", "-",
                                 "--line", lineFile().string()});
        EXPECT_EQ(r.status, 1) << c.text;
        // For a word that is no answer, the message has to name both the word and the four that
        // are allowed.
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.text << ": " << r.err;
    }
}

}  // namespace
}  // namespace pelmora::test
