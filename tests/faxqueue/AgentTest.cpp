// The session agent against a real scheduler, backend and device: it finds its user's held
// jobs through the scheduler's event subscription, opens the print dialog's panel and the fax
// dialog over each, and Start sends the job on with the dialog's recipients; Stop cancels it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/faxqueue/AgentFixture.h"

namespace vdz::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The agent's line for a job whose dialog opens, such as: job fax-3 "letter.pdf": waiting for fax
// recipients; the fax dialog opens. With the id and the title in it, the line can be searched for
// one particular job.
std::string opened(int id, const std::string &title) {
    return "job fax-" + std::to_string(id) + " \"" + title + "\": waiting for fax recipients; the fax dialog opens";
}

TEST_F(AgentTest, HeldDocumentsOfEveryFormatAreAnsweredOneAfterAnotherOldestFirstEachOnce) {
    startDeviceAndQueue(std::nullopt);
    // Held before the agent starts: it picks them up.
    const int pdfJob = lp(pdf(), "alice"), psJob = lp(postscript(), "alice"), textJob = lp(text(), "alice");
    // All three are held before the agent starts, so their order can't depend on how fast each was
    // taken in.
    for (int id : {pdfJob, psJob, textJob}) ASSERT_TRUE(waitUntilHeld(id)) << id;

    auto agent = startAgent("alice", startScript("Head Office", "0301234567"));
    auto stored = waitForStored(3);
    // A stored job doesn't mean that the agent has written its line about it yet. Waiting for the
    // third line makes the text read below complete.
    ASSERT_TRUE(agent.waitToSay("sent on with the fax dialog's recipients", 3)) << agent.said() << scheduler_.errorLog();
    ASSERT_EQ(stored.size(), 3u) << agent.said() << device_->errors();
    for (const auto &job : stored) {
        // The one script is played anew for each job, so all three carry the same recipient.
        EXPECT_EQ(job["recipients"], json::parse(R"([{"name": "Head Office", "number": "0301234567"}])")) << job.dump();
        EXPECT_EQ(job["document"], "document.pdf");
    }
    // PDF, PostScript and plain text all reach the device as PDF, which the first five bytes show.
    for (const auto &folder : storedJobs()) EXPECT_EQ(slurp(folder / "document.pdf").substr(0, 5), "%PDF-") << folder;

    // One copy of the text, so that the three positions can be compared with each other.
    const std::string said = agent.said();
    const size_t first = said.find(opened(pdfJob, "letter.pdf")), second = said.find(opened(psJob, "letter.ps")),
                 third = said.find(opened(textJob, "letter.txt"));
    // npos is the largest size_t, so a missing third line would pass the order check below. Each
    // position is therefore checked first.
    ASSERT_NE(first, std::string::npos) << said;
    ASSERT_NE(second, std::string::npos) << said;
    ASSERT_NE(third, std::string::npos) << said;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // Exactly three openings for three jobs: none was shown a second time.
    EXPECT_EQ(occurrences(said, "the fax dialog opens"), 3u) << said;
    // The user saw the print dialog with the job's title, then the fax dialog, for each job.
    const std::string seen = slurp(agent.transcript);
    // The text stops after "letter." so that it matches the titles ending in pdf, ps and txt
    // alike.
    EXPECT_EQ(occurrences(seen, "window opened \"Send Fax: letter."), 3u) << seen;
    EXPECT_EQ(occurrences(seen, "window opened \"Fax Setting\""), 3u) << seen;
    EXPECT_EQ(occurrences(seen, "print goes on"), 3u) << seen;

    // Nothing of a sent job's entries stays in the spool.
    agent.process->stop(SIGTERM);
    // Goes through the files of the spool, whatever their names, and looks for the recipient's
    // name that the script typed in.
    for (const auto &e : fs::recursive_directory_iterator(scheduler_.spool()))
        if (e.is_regular_file()) {
            EXPECT_EQ(slurp(e.path()).find("Head Office"), std::string::npos) << e.path();
        }
}

TEST_F(AgentTest, StopCancelsTheJobAndTheDeviceGetsNothing) {
    startDeviceAndQueue(std::nullopt);
    const int id = lp(pdf(), "alice");
    ASSERT_TRUE(waitUntilHeld(id));
    auto agent = startAgent("alice", R"({"steps": [{"print": true}, {"click": "stopButton"}]})", {"--once"});
    // With --once the exit status tells how the job was answered: 1 here after Stop, 0 in the
    // tests where the job is sent on.
    EXPECT_EQ(agent.process->wait(), 1) << agent.said();
    EXPECT_NE(agent.said().find("cancelled (Stop in the fax dialog)"), std::string::npos) << agent.said();
    // An empty result is accepted here; when a state is reported, it has to be kCanceled.
    auto after = scheduler_.waitForJob(id, {kCanceled}, std::chrono::seconds(10));
    if (after) {
        EXPECT_EQ(after->state, kCanceled);
    }
    EXPECT_TRUE(storedJobs().empty());
}

TEST_F(AgentTest, TheEntriesTheAgentWritesAreTheOwnersAlone) {
    startDeviceAndQueue(std::nullopt);
    // The device is away: the answered job waits for a retry, with the entries in it.
    device_->process().stop(SIGTERM);
    // The job is still taken in and held for recipients with the device stopped, because the
    // device isn't needed until the job is sent on.
    const int id = lp(pdf(), "alice");
    ASSERT_TRUE(waitUntilHeld(id));
    auto agent = startAgent("alice", startScript("Head Office", "0301234567"), {"--once"});
    // The agent ends with 0 although the device is away: its part is done once the job has been
    // sent on with the entries.
    EXPECT_EQ(agent.process->wait(), 0) << agent.said();
    // The job was held before the dialog too, so the state alone can't tell the two holds apart.
    // The message text picks out the one that follows the failed delivery.
    auto retry = waitUntilHeld(id, "cannot be reached");
    ASSERT_TRUE(retry) << scheduler_.errorLog();
    EXPECT_EQ(retry->state, kHeld) << retry->message;

    auto mine = scheduler_.jobAttributes(id, "alice");
    ASSERT_TRUE(mine.count("vuruzodoz-print-settings")) << "the owner sees the entries";
    auto theirs = scheduler_.jobAttributes(id, "bob");
    // Without this check an empty answer would let the loop below pass without comparing anything.
    ASSERT_FALSE(theirs.empty()) << "the other user is answered";
    // Bob's view is searched in all its attributes, not just the one of that name, so that a copy
    // under another name would be found too. The first 40 characters of the value serve as its
    // mark.
    for (const auto &[name, value] : theirs)
        EXPECT_EQ(value.find(mine["vuruzodoz-print-settings"].substr(0, 40)), std::string::npos) << name;

    auto r = client({"/usr/bin/cancel", "-U", "alice", "fax-" + std::to_string(id)});
    ASSERT_EQ(r.status, 0) << r.err;
    // Waits for the job to reach its end before the spool is searched, since the cancel command
    // may return earlier.
    scheduler_.waitForJob(id, {kCanceled}, std::chrono::seconds(10));
    // While the job waited, its entries had to be kept for the retry. After the cancel, no file of
    // the spool may still hold their beginning.
    for (const auto &e : fs::recursive_directory_iterator(scheduler_.spool()))
        if (e.is_regular_file()) {
            EXPECT_EQ(slurp(e.path()).find(mine["vuruzodoz-print-settings"].substr(0, 40)), std::string::npos) << e.path();
        }
}

TEST_F(AgentTest, AnotherUsersJobIsNeverShownAndStaysHeld) {
    startDeviceAndQueue(std::nullopt);
    // Bob's job is the older one. An agent that ignored the owner would come to it first and, with
    // --once, end there.
    const int theirs = lp(pdf(), "bob");
    ASSERT_TRUE(waitUntilHeld(theirs));
    const int mine = lp(text(), "alice");
    ASSERT_TRUE(waitUntilHeld(mine));
    auto agent = startAgent("alice", startScript("Head Office", "0301234567"), {"--once"});
    EXPECT_EQ(agent.process->wait(), 0) << agent.said();
    auto stored = waitForStored(1);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(agent.said().find(opened(mine, "letter.txt")), std::string::npos) << agent.said();
    // Not even a line about skipping it is expected: the id of the other user's job doesn't occur
    // in what the agent says.
    EXPECT_EQ(agent.said().find("fax-" + std::to_string(theirs)), std::string::npos) << agent.said();
    auto held = scheduler_.job(theirs);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->state, kHeld) << "bob's job waits for bob";
}

TEST_F(AgentTest, AJobCancelledOrReleasedElsewhereClosesItsDialogAndTheAgentSaysWhy) {
    startDeviceAndQueue(std::nullopt);
    // The script waits in the fax dialog, as a person reading it would, in short steps so that
    // the dialog's closing is seen at once; then it answers the alert that says why.
    const std::string alert = "The fax dialog for \u201cletter.pdf\u201d was closed.";
    // 25 waits of 0.2 s keep the dialog open for about 5 s, time enough for the other client to
    // act. The answer step is matched by the alert's text, so it must be the same string that the
    // checks below look for.
    std::string waiting = R"({"steps": [{"print": true}, )";
    for (int i = 0; i < 25; ++i) waiting += R"({"wait": 0.2}, )";
    waiting += R"({"answer": ")" + alert + R"(", "button": "OK"}]})";
    // For the released job, why and told are just the beginnings of the texts, so the words after
    // "the job " are left open.
    struct Case {
        std::vector<std::string> elsewhere;  // what another client does to the job
        const char *why;
        const char *told;  // the alert's informative text
        size_t storedAfter;
    } cases[] = {
        {{"/usr/bin/cancel", "-U", "alice"}, "its fax dialog closed: the job was cancelled or has ended elsewhere",
         "The job was cancelled or has ended elsewhere.", 0},
        // Released with a number given by another client: the device gets that number alone.
        {{"/usr/bin/lp", "-U", "alice", "-o", "phone=0409876", "-H", "resume", "-i"}, "its fax dialog closed: the job ",
         "The job ", 1},
    };
    for (const auto &c : cases) {
        const int id = lp(pdf(), "alice");
        ASSERT_TRUE(waitUntilHeld(id));
        auto agent = startAgent("alice", waiting, {"--once"});
        // The other client may act only once the dialog is open; earlier, the job would be gone
        // before the agent had shown anything.
        ASSERT_TRUE(agent.waitToSay("the fax dialog opens")) << agent.said();
        auto argv = c.elsewhere;
        // The job name goes last, which suits both commands: it is the operand of cancel and the
        // argument of the trailing -i of lp.
        argv.push_back("fax-" + std::to_string(id));
        auto r = client(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        // The agent ends with 1 in both cases, even though the released job does get sent, because
        // it wasn't sent by this dialog.
        EXPECT_EQ(agent.process->wait(), 1) << agent.said();
        EXPECT_NE(agent.said().find(c.why), std::string::npos) << agent.said();
        // The user is told in the session too, and answers it.
        const std::string seen = slurp(agent.transcript);
        // There is no closing quote after told, so a longer informative text that begins with it
        // matches too.
        EXPECT_NE(seen.find("alert \"" + alert + "\" \"" + c.told), std::string::npos) << seen;
        EXPECT_NE(seen.find("answer \"" + alert + "\" \"OK\""), std::string::npos) << seen;
        EXPECT_EQ(seen.find("alert left unanswered"), std::string::npos) << seen;
        if (c.storedAfter) {
            auto stored = waitForStored(1);
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(stored[0]["recipients"], json::parse(R"([{"name": "0409876", "number": "0409876"}])"));
        }
    }
    // Over both rounds the device stored one job, the released one. The cancelled one left
    // nothing, even later.
    EXPECT_EQ(storedJobs().size(), 1u);
}

TEST_F(AgentTest, TheSchedulerGoingAwayAndComingBackLosesNoDialogAndShowsNoneTwice) {
    startDeviceAndQueue(std::nullopt);
    // The wait of 2 s comes before Start and holds the dialog open while the scheduler restarts.
    // The agent runs before either job exists, so it has to notice both while running.
    auto agent = startAgent("alice", startScript("Head Office", "0301234567", R"({"wait": 2},)"));
    const int first = lp(pdf(), "alice");
    ASSERT_TRUE(agent.waitToSay(opened(first, "letter.pdf"))) << agent.said();
    // Its dialog is open while the scheduler restarts; Start comes after.
    scheduler_.restart();
    ASSERT_EQ(waitForStored(1).size(), 1u) << agent.said() << scheduler_.errorLog();
    ASSERT_TRUE(agent.waitToSay("sent on with the fax dialog's recipients")) << agent.said();

    // The second job shows that the agent still learns of new jobs after the restart.
    const int second = lp(text(), "alice");
    ASSERT_TRUE(agent.waitToSay(opened(second, "letter.txt"))) << agent.said();
    ASSERT_TRUE(agent.waitToSay("sent on with the fax dialog's recipients", 2)) << agent.said();
    // The argument is the number of further jobs to wait for, while the result holds all that are
    // stored: one more makes 2.
    EXPECT_EQ(waitForStored(1).size(), 2u);
    // Two openings for two jobs, so the restart didn't bring the first dialog up again.
    EXPECT_EQ(occurrences(agent.said(), "the fax dialog opens"), 2u) << agent.said();
    agent.process->stop(SIGTERM);
}

// The first line a server answers to an IPP request sent in clear.
std::string answerInClear(const std::string &server) {
    const int port = std::stoi(server.substr(server.rfind(':') + 1));
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // A server waiting for a TLS handshake may stay silent, so reading gives up after 5 s instead
    // of hanging.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    std::string answer;
    // A refused connection, a short write and a read that brings nothing all leave the answer
    // empty.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        const std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/ipp\r\n"
                                    "Content-Length: 0\r\n\r\n";
        if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[512];
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) answer.assign(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    // Cuts at the end of the first line. Without a carriage return, find gives npos and the whole
    // answer is returned.
    return answer.substr(0, answer.find('\r'));
}

TEST_F(AgentTest, TheAgentAnswersItsUsersJobOnAnOfficePrintServerOverAnEncryptedConnection) {
    // The office's print server: a scheduler of its own that takes requests only over TLS,
    // with the fax queue; the desktop's own scheduler has none.
    PrivateScheduler office(dir_.path() / "office", PrivateScheduler::Encrypted{});
    // The device is set up here rather than with startDeviceAndQueue, which would add the queue to
    // the desktop's own scheduler.
    device_ = std::make_unique<pelmora::test::Device>(dir_.path(), "", "",
                                                      std::vector<std::string>{"--outbox", outbox().string(), "--no-password"});
    office.addQueue("fax",
                    "vuruzodoz://127.0.0.1:" + std::to_string(device_->port()) + "/?fingerprint=" + device_->fingerprint(),
                    sourceDir() / "samples" / "VuruzoDozFax.ppd");
    // Searching backwards from position 0 tests the beginning alone: an answer such as "HTTP/1.1
    // 400" would give 0, while other bytes or no answer give npos.
    EXPECT_EQ(answerInClear(office.server()).rfind("HTTP/", 0), std::string::npos) << "the server talks only TLS";

    auto desktop = office.clientEnv();
    desktop.erase("TMPDIR");
    desktop["HOME"] = (dir_.path() / "home-alice").string();
    // The lp helper would talk to scheduler_, so the command is run directly with the office's
    // environment.
    auto r = run({"/usr/bin/lp", "-d", "fax", "-U", "alice", text().string()}, desktop);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("request id is fax-([0-9]+)"))) << r.out << r.err;
    const int id = std::stoi(m[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::optional<JobStatus> held;
    // waitUntilHeld asks scheduler_ as well, so the office gets a loop of its own, with the same
    // limit of 30 s.
    while (std::chrono::steady_clock::now() < deadline && !(held && held->state == kHeld)) {
        held = office.job(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(held && held->state == kHeld) << office.errorLog();

    // The agent's environment starts from that of the desktop's scheduler. These three variables
    // replace the server, the encryption setting and the configuration directory with the
    // office's.
    auto agent = startAgent("alice", startScript("Head Office", "0301234567"), {"--once"},
                            {{"CUPS_SERVER", desktop["CUPS_SERVER"]},
                             {"CUPS_ENCRYPTION", desktop["CUPS_ENCRYPTION"]},
                             {"CUPS_SERVERROOT", desktop["CUPS_SERVERROOT"]}});
    EXPECT_EQ(agent.process->wait(), 0) << agent.said() << office.errorLog();
    auto stored = waitForStored(1);
    ASSERT_EQ(stored.size(), 1u) << agent.said();
    EXPECT_EQ(stored[0]["recipients"], json::parse(R"([{"name": "Head Office", "number": "0301234567"}])"));
    EXPECT_NE(agent.said().find(opened(id, "letter.txt")), std::string::npos) << agent.said();
    // No job ever went through the desktop's scheduler, so the dialog's answer went to the office
    // alone.
    EXPECT_EQ(scheduler_.jobs(), std::vector<int>{});
}

TEST_F(AgentTest, WithoutADisplayAndWithoutAScriptItSaysSoInOneLineAndExitsTwo) {
    auto argv = std::vector<std::string>{(buildDir() / "bin" / "vuruzodoz-agent").string()};
    // agentEnv sets both display variables to empty strings, so this also shows that empty counts
    // as not set.
    auto r = run(argv, agentEnv("alice"));
    EXPECT_EQ(r.status, 2);
    // The whole of standard error is compared, so an additional warning from a library would fail
    // the test.
    EXPECT_EQ(r.err, "vuruzodoz-agent: no display to show the fax dialog on (DISPLAY and WAYLAND_DISPLAY are not set); "
                     "give --script FILE to answer held jobs\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace vdz::test
