// What became of a fax, through the whole print path: pdehost prints through a private
// scheduler's queue to a device whose line answers as a line file says; the scheduler's own
// events (a subscription of ours) tell the job's state and message, and the device's jobs tell
// each recipient's status.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/sentfaxes/JobEvents.h"
#include "pelmora/core/DeviceClient.h"
#include "tests/pelmora/PelmoraTestSupport.h"
#include "tests/printpath/PrivateScheduler.h"

namespace vdz::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using pelmora::SentFax;
using pelmora::Transmission;

constexpr int kCanceled = 7, kCompleted = 9;

std::string onePagePDF() {
    return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
           "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
           "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\n"
           "trailer<</Root 1 0 R>>\n%%EOF\n";
}

struct Recipient {
    std::string name, number;
};

class FaxOutcome : public ::testing::Test {
protected:
    FaxOutcome() : scheduler_(dir_.path()) {
        fs::create_directories(dir_.path() / "client-tmp");
        fs::create_directories(dir_.path() / "home");
        document_ = dir_.write("letter.pdf", onePagePDF());
    }
    fs::path outbox() const { return dir_.path() / "outbox"; }
    fs::path settings() const { return dir_.path() / "pelmora-settings.json"; }

    std::unique_ptr<pelmora::test::Device> startDevice(const std::string &line, double rate,
                                                       std::vector<std::string> extra = {}) {
        std::ofstream(dir_.path() / "line.json") << line;
        std::vector<std::string> args = {"--outbox", outbox().string(), "--line", (dir_.path() / "line.json").string(),
                                         "--clock-start", "2030-01-07T08:00:00", "--clock-rate", std::to_string(rate)};
        args.insert(args.end(), extra.begin(), extra.end());
        auto d = std::make_unique<pelmora::test::Device>(dir_.path(), "", "1234", args);
        pelmora::test::writeSettings(settings(), "127.0.0.1", d->port(), d->fingerprint());
        return d;
    }
    // The fax queue, with a time-out of its own for following the sending.
    void addFaxQueue(pelmora::test::Device &device, int sendTimeoutSeconds = 60) {
        scheduler_.addQueue("fax",
                            "vuruzodoz://127.0.0.1:" + std::to_string(device.port()) + "/?fingerprint=" + device.fingerprint(),
                            sourceDir() / "samples" / "VuruzoDozFax.ppd", {"auth-info-required=username,password"});
        auto r = scheduler_.client({"/usr/sbin/lpadmin", "-p", "fax", "-o",
                                    "vuruzodoz-send-timeout-default=" + std::to_string(sendTimeoutSeconds)});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Prints the letter to the recipients through pdehost, as a user would in the fax dialog.
    int print(const std::vector<Recipient> &recipients, std::optional<std::string> at = std::nullopt,
              const std::string &password = "1234") {
        json steps = json::array({{{"print", true}}});
        for (const auto &r : recipients) {
            steps.push_back({{"set", "addressNameTextField"}, {"text", r.name}});
            steps.push_back({{"set", "addressPhoneNumberTextField"}, {"text", r.number}});
            steps.push_back({{"click", "addAddressButton"}});
        }
        steps.push_back({{"set", "passwordTextField"}, {"text", password}});
        if (at) {
            steps.push_back({{"check", "delayedSendCheckbox"}, {"on", true}});
            steps.push_back({{"time", "delayedTimePicker"}, {"value", *at}});
        }
        steps.push_back({{"click", "startButton"}});
        const fs::path script = dir_.write("script-" + std::to_string(++scripts_) + ".json", json{{"steps", steps}}.dump());
        std::vector<std::string> argv = {(buildDir() / "bin" / "pdehost").string(), "--bundle",
                                         (buildDir() / "VuruzoDoz.plugin").string(), "--printer", "fax", "--script",
                                         script.string(), document_.string()};
        auto env = scheduler_.clientEnv();
        env["TMPDIR"] = (dir_.path() / "client-tmp").string();
        env["HOME"] = (dir_.path() / "home").string();
        env["LANGUAGE"] = "en";
        env["LANG"] = "C";
        env["TZ"] = "UTC";
        auto r = run(argv, env);
        EXPECT_EQ(r.status, 0) << r.err;
        std::smatch m;
        if (!std::regex_search(r.out, m, std::regex("job fax-([0-9]+) sent to fax"))) return -1;
        return std::stoi(m[1]);
    }
    // The scheduler's events about the job until it completed; the last is the completion.
    std::vector<sentfaxes::JobEvent> eventsUntilEnd(sentfaxes::JobEvents &events, int job) {
        std::vector<sentfaxes::JobEvent> seen;
        for (int i = 0; i < 1200; ++i) {
            std::vector<sentfaxes::JobEvent> batch;
            std::string why;
            EXPECT_TRUE(events.read(batch, &why)) << why;
            for (auto &e : batch)
                if (e.jobId == job) {
                    seen.push_back(e);
                    if (e.event == "job-completed") return seen;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "job " << job << " did not complete" << scheduler_.errorLog();
        return seen;
    }
    vdz::test::ProcessResult abook(std::vector<std::string> args) {
        std::ofstream(dir_.path() / "pw") << "1234\n";
        std::vector<std::string> argv = {(buildDir() / "bin" / "pelmora-abook").string(), "device"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--password-file", (dir_.path() / "pw").string()});
        return run(argv, {{"PELMORA_SETTINGS", settings().string()}, {"HOME", (dir_.path() / "home").string()}});
    }
    json deviceJobs() {
        auto r = abook({"jobs", "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        return json::parse(r.out, nullptr, false);
    }
    std::vector<int> deliveries(const std::string &id, size_t recipients) const {
        std::vector<int> count(recipients, 0);
        std::ifstream in(outbox() / id / "calls.log");
        for (std::string line; std::getline(in, line);) {
            size_t i;
            if (std::sscanf(line.c_str(), "delivered %zu", &i) == 1 && i < recipients) ++count[i];
        }
        return count;
    }
    // Polls the device until every recipient of its only job... of job `id` has ended.
    json waitForDevice(const std::string &id) {
        for (int i = 0; i < 600; ++i) {
            json jobs = deviceJobs();
            for (const auto &j : jobs)
                if (j["id"] == id) {
                    bool ended = true;
                    for (const auto &r : j["recipients"]) ended = ended && r["status"] != "pending" && r["status"] != "processing";
                    if (ended) return j;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the device's job " << id << " did not end";
        return {};
    }
    static std::string finalMessage(const std::vector<sentfaxes::JobEvent> &events) {
        return events.empty() ? "" : events.back().text;
    }

    TempDir dir_;
    PrivateScheduler scheduler_;
    fs::path document_;
    int scripts_ = 0;
};

const std::vector<Recipient> kFour = {
    {"Head Office", "0300"}, {"Branch Office", "0400"}, {"Warehouse", "0500"}, {"Shop", "0600"}};
// Busy twice then answering; failing (and answering the next call); never answering.
const char *const kLine = R"({"0300": ["busy", "busy", "answer"], "0400": ["failure", "answer"], "0500": ["no-answer"],
                              "*": ["answer"]})";

TEST_F(FaxOutcome, AFaxToFourEndsFailedNamingWhoAndWhyAndSendAgainReachesOnlyTheFailed) {
    auto device = startDevice(kLine, 200);
    addFaxQueue(*device);
    std::string why;
    auto events = sentfaxes::JobEvents::subscribe(scheduler_.server(), &why);
    ASSERT_TRUE(events) << why;

    const int job = print(kFour);
    ASSERT_GT(job, 0);
    auto seen = eventsUntilEnd(*events, job);
    ASSERT_FALSE(seen.empty());
    // Not sent to everyone: ended at the device, never tried again whole by the scheduler.
    EXPECT_EQ(seen.back().state, kCanceled) << finalMessage(seen);
    // Along the way the job said whom it was sending to or waiting for.
    bool progress = false;
    const std::regex sending("sending to [1-4] of 4: (Head Office|Branch Office|Warehouse|Shop)(, page 1 of 1)?"),
        waiting("waiting to call [1-4] of 4 again: .*");
    for (const auto &e : seen)
        if (e.event == "job-progress" && (std::regex_match(e.text, sending) || std::regex_match(e.text, waiting)))
            progress = true;
    EXPECT_TRUE(progress);
    // The job's last word names each who did not get it, and why (in the order the fax
    // dialog listed them).
    std::string outcome;
    for (const auto &e : seen)
        if (e.text.rfind("not sent to ", 0) == 0) outcome = e.text;
    for (const char *part : {"Branch Office (the call failed)", "Warehouse (no answer (4 tries))", "; sent to 2 of 4"})
        EXPECT_NE(outcome.find(part), std::string::npos) << part << " in: " << outcome;
    EXPECT_EQ(outcome.find("Head Office"), std::string::npos) << outcome;

    json jobs = deviceJobs();
    ASSERT_EQ(jobs.size(), 1u);
    const std::string id = jobs[0]["id"];
    std::map<std::string, json> expected = {
        {"Head Office", json::parse(R"J({"name": "Head Office", "number": "0300", "status": "completed", "tries": 3, "pages": 1})J")},
        {"Branch Office", json::parse(R"J({"name": "Branch Office", "number": "0400", "status": "aborted", "tries": 1, "pages": 0,
                                        "reason": "the call failed"})J")},
        {"Warehouse", json::parse(R"J({"name": "Warehouse", "number": "0500", "status": "aborted", "tries": 4, "pages": 0,
                                    "reason": "no answer (4 tries)"})J")},
        {"Shop", json::parse(R"J({"name": "Shop", "number": "0600", "status": "completed", "tries": 1, "pages": 1})J")}};
    ASSERT_EQ(jobs[0]["recipients"].size(), 4u);
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < 4; ++i) {
        const json &r = jobs[0]["recipients"][i];
        index[r["name"]] = i;
        EXPECT_EQ(r, expected[r["name"]]);
    }
    auto delivered = [&](std::vector<std::string> names) {
        std::vector<int> want(4, 0);
        for (const auto &n : names) want[index[n]] += 1;
        return want;
    };
    EXPECT_EQ(deliveries(id, 4), delivered({"Head Office", "Shop"}));

    // Sent again to Branch Office only: it gets it, nobody else gets anything more.
    auto r = abook({"resend", id, "--recipient", std::to_string(index["Branch Office"] + 1)});
    ASSERT_EQ(r.status, 0) << r.err;
    json after = waitForDevice(id);
    EXPECT_EQ(after["recipients"][index["Branch Office"]]["status"], "completed") << after.dump(2);
    EXPECT_EQ(after["recipients"][index["Warehouse"]]["status"], "aborted");
    EXPECT_EQ(deliveries(id, 4), delivered({"Head Office", "Shop", "Branch Office"}));
}

TEST_F(FaxOutcome, ADelayedFaxEndsItsJobWhenTakenAndACancelBeforeItsTimeSendsNothing) {
    auto device = startDevice(kLine, 1);
    addFaxQueue(*device);
    std::string why;
    auto events = sentfaxes::JobEvents::subscribe(scheduler_.server(), &why);
    ASSERT_TRUE(events) << why;
    const int job = print({{"Head Office", "0300"}, {"Shop", "0600"}}, "21:05");
    ASSERT_GT(job, 0);
    auto seen = eventsUntilEnd(*events, job);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().state, kCompleted);
    bool told = false;
    for (const auto &e : seen) told = told || e.text.find("to be sent at 21:05") != std::string::npos;
    EXPECT_TRUE(told) << finalMessage(seen);

    json jobs = deviceJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]["delayedTime"], "21:05");
    EXPECT_EQ(jobs[0]["recipients"][0]["reason"], "to be sent at 21:05");
    const std::string id = jobs[0]["id"];
    auto r = abook({"cancel", id});
    ASSERT_EQ(r.status, 0) << r.err;
    jobs = deviceJobs();
    for (const auto &rec : jobs[0]["recipients"]) {
        EXPECT_EQ(rec["status"], "canceled");
        EXPECT_EQ(rec["tries"], 0);
    }
    // The device restarted far past its time still sends nothing of it.
    device->process().stop(SIGTERM);
    device = startDevice(kLine, 1, {"--clock-start", "2030-01-08T09:00:00"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(outbox() / id / "calls.log"));
    EXPECT_EQ(deviceJobs()[0]["recipients"][1]["status"], "canceled");
}

TEST_F(FaxOutcome, ADeviceKilledMidSendAndRestartedSendsNoOneTwiceAndTheJobStillEnds) {
    const std::string state = (dir_.path() / "device-state").string();
    auto device = startDevice(R"({"*": ["answer"]})", 100, {"--state-dir", state});
    const int port = device->port();
    addFaxQueue(*device);
    std::string why;
    auto events = sentfaxes::JobEvents::subscribe(scheduler_.server(), &why);
    ASSERT_TRUE(events) << why;
    const std::vector<Recipient> six = {{"R1", "1"}, {"R2", "2"}, {"R3", "3"}, {"R4", "4"}, {"R5", "5"}, {"R6", "6"}};
    const int job = print(six);
    ASSERT_GT(job, 0);
    // Killed once two have it, in the middle of the rest.
    std::string id;
    for (int i = 0; i < 600 && id.empty(); ++i) {
        json jobs = deviceJobs();
        if (jobs.is_array() && !jobs.empty()) {
            int done = 0;
            for (const auto &r : jobs[0]["recipients"]) done += r["status"] == "completed";
            if (done >= 2) id = jobs[0]["id"];
        }
        if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(id.empty());
    device->process().stop(SIGKILL);
    // Back on its address with its certificate, as a device that was switched off and on.
    device = startDevice(R"({"*": ["answer"]})", 100, {"--state-dir", state, "--port", std::to_string(port)});
    auto seen = eventsUntilEnd(*events, job);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().state, kCompleted) << finalMessage(seen);
    EXPECT_EQ(deliveries(id, 6), std::vector<int>(6, 1));
}

// The Sent Faxes program as a user's script drives it: the failed recipients are sent the fax
// again, a delayed fax is canceled, and the German window says it in German.
TEST_F(FaxOutcome, TheSentFaxesWindowDrivenByAScriptSendsAgainToTheFailedAndCancelsADelayedFax) {
    auto device = startDevice(kLine, 200);
    addFaxQueue(*device);
    std::string why;
    auto events = sentfaxes::JobEvents::subscribe(scheduler_.server(), &why);
    ASSERT_TRUE(events) << why;
    eventsUntilEnd(*events, print(kFour));
    eventsUntilEnd(*events, print({{"Shop", "0600"}}, "21:05"));
    json jobs = deviceJobs();
    ASSERT_EQ(jobs.size(), 2u);
    const std::string delayed = jobs[0]["id"], sent = jobs[1]["id"];

    auto window = [&](const json &steps, const std::string &language) {
        const fs::path script = dir_.write("window-" + language + ".json", json{{"steps", steps}}.dump());
        auto env = scheduler_.clientEnv();
        env["PELMORA_SETTINGS"] = settings().string();
        env["HOME"] = (dir_.path() / "home").string();
        env["LANGUAGE"] = language;
        env["QT_QPA_PLATFORM"] = "offscreen";
        env.erase("DISPLAY");
        return run({(buildDir() / "bin" / "vuruzodoz-sentfaxes").string(), "--script", script.string()}, env);
    };
    auto r = window(json::parse(R"J([
        {"set": "password", "text": "1234"}, {"click": "load"}, {"expect": "message", "contains": "2 faxes"},
        {"check": "onlyFailed", "on": true}, {"select": "jobs", "row": 0}, {"click": "sendAgain"},
        {"expect": "message", "contains": "Sending again to "}, {"expect": "jobs", "count": 0},
        {"check": "onlyFailed", "on": false}, {"select": "jobs", "row": 0}, {"click": "cancelFax"},
        {"expect": "message", "contains": "Canceled what was not sent yet."}])J"),
                    "en");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("check onlyFailed: 1 shown"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("select jobs 0: " + sent), std::string::npos) << r.out;
    // Sent again to its failed recipients, none of them has failed now: "Only failed" lets it go.
    EXPECT_NE(r.out.find("expect jobs: 0 rows"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("select jobs 0: " + delayed), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("1234"), std::string::npos) << "the script's password is never shown";

    // Both failed ones were called again: the one that answers now got it, the other did not.
    json after = waitForDevice(sent);
    std::map<std::string, std::string> status;
    for (const auto &rec : after["recipients"]) status[rec["name"]] = rec["status"];
    EXPECT_EQ(status, (std::map<std::string, std::string>{
                          {"Head Office", "completed"}, {"Branch Office", "completed"}, {"Warehouse", "aborted"}, {"Shop", "completed"}}));
    for (const auto &j : deviceJobs())
        if (j["id"] == delayed) {
            EXPECT_EQ(j["recipients"][0]["status"], "canceled");
        }

    r = window(json::parse(R"J([{"set": "password", "text": "1234"}, {"click": "load"},
                               {"expect": "message", "contains": "2 Faxe"}])J"),
               "de");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = window(json::parse(R"J([{"set": "password", "text": "9999"}, {"click": "load"},
                               {"expect": "message", "contains": "The device refused the password."}])J"),
               "en");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// A notification on a private session bus, whose notification service is the test's listener:
// the partly sent fax is told, and the listener's click opens the window on the device's job.
// A private session bus whose notification service is the test's listener, and the notifier
// on it watching the private scheduler.
struct Session {
    std::unique_ptr<pelmora::test::Background> bus, listener, notifier;

    // The next notice the listener was given, split into its tab-separated fields (id, summary,
    // body, actions).
    std::vector<std::string> nextNotice() {
        auto told = listener->readLine(std::chrono::seconds(60));
        if (!told) return {};
        std::vector<std::string> fields;
        std::stringstream split(*told);
        for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
        return fields;
    }
    // The notifier's line on opening the window after the listener's click.
    std::optional<std::string> windowShown() {
        std::optional<std::string> shown;
        while ((shown = notifier->readLine(std::chrono::seconds(30))) &&
               shown->rfind("vuruzodoz-sentfaxes: showing", 0) != 0) {
        }
        return shown;
    }
};

class FaxNotices : public FaxOutcome {
protected:
    void startSession(Session &s) {
        s.bus = std::make_unique<pelmora::test::Background>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address"});
        auto address = s.bus->readLine();
        ASSERT_TRUE(address && !address->empty());
        s.listener = std::make_unique<pelmora::test::Background>(
            std::vector<std::string>{(buildDir() / "bin" / "vdz-notification-listener").string()},
            std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", *address}});
        ASSERT_EQ(s.listener->readLine(), "ready");
        auto env = scheduler_.clientEnv();
        env["DBUS_SESSION_BUS_ADDRESS"] = *address;
        env["PELMORA_SETTINGS"] = settings().string();
        env["HOME"] = (dir_.path() / "home").string();
        env["LANGUAGE"] = "en";
        env["QT_QPA_PLATFORM"] = "offscreen";
        s.notifier = std::make_unique<pelmora::test::Background>(
            std::vector<std::string>{(buildDir() / "bin" / "vuruzodoz-sentfaxes").string(), "--notify"}, env);
        ASSERT_EQ(s.notifier->readLine(), "vuruzodoz-sentfaxes: watching the print server's fax jobs");
    }
};

TEST_F(FaxNotices, APartlySentFaxIsToldOnTheSessionBusAndItsClickOpensTheWindowOnIt) {
    auto device = startDevice(kLine, 200);
    addFaxQueue(*device);
    Session session;
    ASSERT_NO_FATAL_FAILURE(startSession(session));

    ASSERT_GT(print(kFour), 0);
    auto fields = session.nextNotice();
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[1], "Fax partly sent");
    EXPECT_NE(fields[2].find("not sent to "), std::string::npos) << fields[2];
    EXPECT_NE(fields[2].find("Branch Office (the call failed)"), std::string::npos) << fields[2];
    EXPECT_NE(fields[2].find("sent to 2 of 4"), std::string::npos) << fields[2];
    EXPECT_EQ(fields[3], "default,Show");

    auto shown = session.windowShown();
    ASSERT_TRUE(shown);
    json jobs = deviceJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(*shown, "vuruzodoz-sentfaxes: showing fax " + jobs[0]["id"].get<std::string>());
}

// A fax the device refused the password for waits in the queue, held for authentication (the
// queue asks for auth-info): the user is told, and the click opens the window, on no device
// job since the device stored none.
TEST_F(FaxNotices, AFaxHeldForThePasswordIsToldAndItsClickOpensTheWindow) {
    auto device = startDevice(kLine, 200);
    addFaxQueue(*device);
    Session session;
    ASSERT_NO_FATAL_FAILURE(startSession(session));

    const int id = print({kFour[0]}, std::nullopt, "9876");
    ASSERT_GT(id, 0);
    auto held = scheduler_.waitForJob(id, {4, kCompleted, 8, kCanceled});
    ASSERT_TRUE(held);
    ASSERT_EQ(held->state, 4) << held->message;
    ASSERT_NE(held->reasons.find("cups-held-for-authentication"), std::string::npos) << held->reasons;

    auto fields = session.nextNotice();
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[1], "Fax waits for the device password");
    EXPECT_NE(fields[2].find("is held until the device password is given"), std::string::npos) << fields[2];
    EXPECT_EQ(fields[2].find("9876"), std::string::npos) << fields[2];
    EXPECT_EQ(fields[3], "default,Show");
    EXPECT_EQ(session.windowShown(), "vuruzodoz-sentfaxes: showing fax -");
    EXPECT_TRUE(deviceJobs().empty());
}

}  // namespace
}  // namespace vdz::test
