// A document printed from an application to the fax queue, answered by the session agent, on
// a private scheduler and device over loopback:
//
//   build/bin/agent_bench
//
//   LpToFaxDialogPainted  from `lp` returning to the agent's fax dialog painted: the scheduler
//                         starts the job, the backend holds it, the agent hears of it through
//                         its subscription, fetches the queue's PPD, loads the plug-in, shows
//                         the print dialog (its script presses Print) and the fax dialog paints
//                         (Qt's offscreen platform; the moment its first picture is saved).
//   StartToOutbox         from Start in the fax dialog to the fax stored in the device's outbox,
//                         for a 1 MiB PDF: the agent's answer (Set-Job-Attributes, Release-Job),
//                         the scheduler's start of the job and the backend's delivery (the
//                         device's line runs fast, so that each fax is sent before the next).
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include "apps/agent/HeldJob.h"
#include "faxticket/FaxTicket.h"
#include "tests/pelmora/PelmoraTestSupport.h"
#include "tests/printpath/PrivateScheduler.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

size_t filesEndingIn(const fs::path &dir, const std::string &end) {
    size_t n = 0;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        n += name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    }
    return n;
}

std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

size_t occurrences(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

template <typename Done>
bool waitFor(Done done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// One scheduler, device and queue for the whole run; the agent is started by the benchmark
// that needs it.
struct Setup {
    vdz::test::TempDir dir;
    vdz::test::PrivateScheduler scheduler{dir.path()};
    std::unique_ptr<pelmora::test::Device> device;
    fs::path outbox, letter, large, shots, agentLines;
    std::unique_ptr<pelmora::test::Background> agent;

    Setup() {
        outbox = dir.path() / "outbox";
        device = std::make_unique<pelmora::test::Device>(dir.path(), "", "",
                                                         std::vector<std::string>{"--outbox", outbox.string(), "--no-password",
                                                                                  "--clock-rate", "1000"});
        scheduler.addQueue("fax",
                           "vuruzodoz://127.0.0.1:" + std::to_string(device->port()) + "/?fingerprint=" + device->fingerprint(),
                           vdz::test::sourceDir() / "samples" / "VuruzoDozFax.ppd");
        letter = dir.write("letter.pdf", "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                         "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                                         "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\n"
                                         "trailer<</Root 1 0 R>>\n%%EOF\n");
        std::string pdf = "%PDF-1.4\n";
        pdf.resize(1 << 20, 'x');
        large = dir.write("one-mebibyte.pdf", pdf);
        shots = dir.path() / "shots";
        agentLines = dir.path() / "agent-lines";
        fs::create_directories(shots);
        fs::create_directories(dir.path() / "tmp");
        cupsSetServer(scheduler.server().c_str());
        cupsSetUser("bench");
        cupsSetEncryption(HTTP_ENCRYPTION_NEVER);
    }
    std::map<std::string, std::string> env() const {
        auto e = scheduler.clientEnv();
        e["CUPS_USER"] = "bench";
        e["TMPDIR"] = (dir.path() / "tmp").string();
        e["HOME"] = (dir.path() / "home").string();
        e["LANG"] = "C";
        e["LANGUAGE"] = "en";
        return e;
    }
    int lp(const fs::path &file) const {
        auto e = env();
        e.erase("TMPDIR");
        auto r = vdz::test::run({"/usr/bin/lp", "-d", "fax", "-U", "bench", file.string()}, e);
        auto at = r.out.find("fax-");
        return r.status == 0 && at != std::string::npos ? std::atoi(r.out.c_str() + at + 4) : -1;
    }
    void startAgent() {
        if (agent) return;
        // Print at once, a moment in the fax dialog, then Stop: the job is cancelled again.
        auto script = dir.write("agent.json", R"({"steps": [{"print": true}, {"wait": 0.2}, {"click": "stopButton"}]})");
        auto e = env();
        e["QT_QPA_PLATFORM"] = "offscreen";
        e["DISPLAY"] = "";
        agent = std::make_unique<pelmora::test::Background>(
            std::vector<std::string>{(vdz::test::buildDir() / "bin" / "vuruzodoz-agent").string(), "--gui", "--bundle",
                                     (vdz::test::buildDir() / "VuruzoDoz.plugin").string(), "--script", script.string(),
                                     "--screenshot-dir", shots.string()},
            e, agentLines.string());
    }
    // The faxes in the outbox (a job is written in a hidden folder and renamed into place).
    size_t stored() const {
        size_t n = 0;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(outbox, ec)) n += e.path().filename().string()[0] != '.';
        return n;
    }
    void stopAgent() {
        if (agent) agent->stop(SIGTERM);
        agent.reset();
    }
    ~Setup() { stopAgent(); }
};

Setup &setup() {
    static Setup s;
    return s;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_LpToFaxDialogPainted(benchmark::State &state) {
    Setup &s = setup();
    s.startAgent();
    for (auto _ : state) {
        const size_t painted = filesEndingIn(s.shots, "faxSettingPanel.png");
        const size_t cancelled = occurrences(slurp(s.agentLines), "cancelled (Stop in the fax dialog)");
        const int id = s.lp(s.letter);
        const auto start = Clock::now();
        if (id < 0 || !waitFor([&] { return filesEndingIn(s.shots, "faxSettingPanel.png") > painted; })) {
            state.SkipWithError(("no fax dialog painted: " + slurp(s.agentLines)).c_str());
            break;
        }
        state.SetIterationTime(seconds(Clock::now() - start));
        // The next print starts once the agent has answered this one.
        if (!waitFor([&] { return occurrences(slurp(s.agentLines), "cancelled (Stop in the fax dialog)") > cancelled; })) {
            state.SkipWithError("the agent did not answer the job");
            break;
        }
    }
}

void BM_StartToOutbox(benchmark::State &state) {
    Setup &s = setup();
    // The benchmark answers in the agent's place.
    s.stopAgent();
    // What the fax dialog wrote when Start was pressed.
    vdz::agent::Answer answer;
    answer.choices = {{"ZVFaxImageQuality", "Fine"}};
    vdz::faxticket::Ticket ticket;
    ticket.recipients = {{"Bench", "0123"}};
    answer.entries = vdz::faxticket::entriesOf(ticket);
    for (auto _ : state) {
        // Untimed: the fax before has been sent on by the device and its job has ended, so
        // that this one is not queued behind it.
        if (!waitFor(
                [&] {
                    auto http = vdz::agent::connectToScheduler();
                    auto jobs = http ? vdz::agent::readJobs(http.get()) : std::nullopt;
                    return jobs && jobs->states.empty();
                },
                std::chrono::seconds(120))) {
            state.SkipWithError("the fax before did not end");
            break;
        }
        const size_t before = s.stored();
        const int id = s.lp(s.large);
        vdz::agent::HeldJob job;
        job.id = id;
        job.queue = "fax";
        // Untimed: the job reaches the backend and is held for its recipients.
        if (id < 0 || !waitFor([&] {
                auto http = vdz::agent::connectToScheduler();
                auto jobs = http ? vdz::agent::readJobs(http.get()) : std::nullopt;
                return jobs && !jobs->held.empty() && jobs->held.back().id == id;
            })) {
            state.SkipWithError("the job was not held");
            break;
        }
        std::string error;
        const auto start = Clock::now();
        auto http = vdz::agent::connectToScheduler();
        if (!http || !vdz::agent::answerJob(http.get(), job, answer, &error) ||
            !waitFor([&] { return s.stored() > before; })) {
            state.SkipWithError(error.empty() ? "no fax stored" : error.c_str());
            break;
        }
        state.SetIterationTime(seconds(Clock::now() - start));
    }
}

// Each repetition is one whole print; the medians are the figures that count.
BENCHMARK(BM_LpToFaxDialogPainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_StartToOutbox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
