// The print path over loopback with a 1 MiB PDF, on a private scheduler and device:
//
//   build/bin/printpath_bench
//
//   Submit       from Print pressed (the print gate said go) to the job accepted by the
//                scheduler with its document: Create-Job and Send-Document, as pdehost does.
//   JobToOutbox  from the job accepted to the fax stored in the device's outbox: the
//                scheduler starts the job and the backend, which sends it to the device.
//   BackendAlone the backend run by hand on the same document and options; JobToOutbox less
//                this is the scheduler's own share of the delivery.
//   BackendPeakMemory/MiB  the backend run by hand on a document of that many MiB: its peak
//                resident memory (getrusage of the child) in the counter backend_peak_MiB, and
//                the device's (VmHWM, over the whole run so far) in device_peak_MiB; both stay
//                the same whatever the document's size, since neither holds it in memory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include "faxticket/FaxTicket.h"
#include "common/UtilityFunctions.h"
#include "pdehost/PrintQueue.h"
#include "tests/pelmora/PelmoraTestSupport.h"
#include "tests/printpath/PrivateScheduler.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
const std::string kPrefix = vdz::faxticket::kEntryPrefix;

// One scheduler, device and queue for the whole run.
struct Setup {
    vdz::test::TempDir dir;
    vdz::test::PrivateScheduler scheduler{dir.path()};
    std::unique_ptr<pelmora::test::Device> device;
    fs::path document, outbox;
    pdehost::JobRequest job;
    std::string uri;

    Setup() {
        outbox = dir.path() / "outbox";
        device = std::make_unique<pelmora::test::Device>(dir.path(), "", "1234",
                                                         std::vector<std::string>{"--outbox", outbox.string()});
        uri = "vuruzodoz://127.0.0.1:" + std::to_string(device->port()) + "/?fingerprint=" + device->fingerprint();
        scheduler.addQueue("fax", uri, vdz::test::sourceDir() / "samples" / "VuruzoDozFax.ppd",
                           {"auth-info-required=username,password"});
        // A PDF header and 1 MiB of page content.
        std::string pdf = "%PDF-1.4\n";
        pdf.resize(1 << 20, 'x');
        document = dir.write("one-mebibyte.pdf", pdf);
        job.title = "bench";
        job.files = {document.string()};
        job.choices = {{"ZVFaxImageQuality", "Fine"}};
        job.password = "1234";
        job.entries = {{kPrefix + "DFaxPassword", *CreateEncryptedString("1234", kCFStringEncodingUTF8)},
                       {kPrefix + "DFaxDelayedPrint", "0"},
                       {kPrefix + "DFaxDelayedTime", "12:00"},
                       {kPrefix + "DFaxDestinationNumber", "1"},
                       {kPrefix + "DFaxDestinationName1", "Bench"},
                       {kPrefix + "DFaxDestinationPhoneNumber1", "0123"}};
        cupsSetServer(scheduler.server().c_str());
    }
    size_t stored() const {
        size_t n = 0;
        if (fs::exists(outbox))
            for (const auto &e : fs::directory_iterator(outbox)) n += e.path().filename().string()[0] != '.';
        return n;
    }
    bool waitForStored(size_t count) const {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (stored() < count) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_Submit(benchmark::State &state) {
    Setup &s = setup();
    std::string error;
    for (auto _ : state) {
        const size_t before = s.stored();
        auto connection = pdehost::connectToQueue("fax", &error);
        const auto start = Clock::now();
        auto id = pdehost::submitJob(*connection, s.job, &error);
        state.SetIterationTime(seconds(Clock::now() - start));
        if (!id || !s.waitForStored(before + 1)) state.SkipWithError(error.empty() ? "no fax stored" : error.c_str());
    }
}

void BM_JobToOutbox(benchmark::State &state) {
    Setup &s = setup();
    std::string error;
    for (auto _ : state) {
        const size_t before = s.stored();
        auto connection = pdehost::connectToQueue("fax", &error);
        auto id = pdehost::submitJob(*connection, s.job, &error);
        const auto start = Clock::now();
        if (!id || !s.waitForStored(before + 1)) {
            state.SkipWithError(error.empty() ? "no fax stored" : error.c_str());
            break;
        }
        state.SetIterationTime(seconds(Clock::now() - start));
    }
}

// The backend as the scheduler runs it, on `document`; each run is a job of its own (its own
// job-uuid), so that the device stores each. Answers the child's rusage.
struct BackendRun {
    int status = -1;
    rusage usage{};
};
BackendRun runBackend(Setup &s, const fs::path &document) {
    static int runs = 0;
    char uuid[64];
    std::snprintf(uuid, sizeof uuid, "urn:uuid:00000000-0000-4000-8000-%012d", ++runs);
    std::string options;
    for (const auto &piece : vdz::faxticket::encodeOption(s.job.entries))
        options += (options.empty() ? "" : ",") + piece;
    options = std::string(vdz::faxticket::kOptionName) + "=" + options + " ZVFaxImageQuality=Fine job-uuid=" + uuid;
    const std::string backend = (vdz::test::buildDir() / "backend" / "vuruzodoz").string();
    const std::string ppd = (vdz::test::sourceDir() / "samples" / "VuruzoDozFax.ppd").string();
    std::vector<std::string> env = vdz::test::environmentWith(
        {{"DEVICE_URI", s.uri}, {"PPD", ppd}, {"CONTENT_TYPE", "application/pdf"}, {"AUTH_PASSWORD", "1234"}});
    std::vector<char *> envp;
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {backend, "1", "bench", "bench", "1", options, document.string()};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    BackendRun run;
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        ::wait4(pid, &run.status, 0, &run.usage);
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

void BM_BackendAlone(benchmark::State &state) {
    Setup &s = setup();
    for (auto _ : state) {
        const size_t before = s.stored();
        const auto start = Clock::now();
        BackendRun run = runBackend(s, s.document);
        state.SetIterationTime(seconds(Clock::now() - start));
        if (run.status != 0 || s.stored() != before + 1) state.SkipWithError("the backend did not deliver the fax");
    }
}

// The device's peak resident memory so far, in KiB.
long devicePeakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void BM_BackendPeakMemory(benchmark::State &state) {
    Setup &s = setup();
    const size_t mib = static_cast<size_t>(state.range(0));
    // Written a piece at a time: the benchmark's own memory must stay small, since the child
    // starts in it (see below).
    const fs::path document = s.dir.path() / ("document-" + std::to_string(mib) + ".pdf");
    {
        std::ofstream out(document, std::ios::binary);
        std::string piece(1 << 20, 'x');
        out << "%PDF-1.4\n";
        for (size_t i = 0; i < mib; ++i) out.write(piece.data(), static_cast<std::streamsize>(i + 1 < mib ? piece.size() : piece.size() - 9));
    }
    long peak = 0;
    for (auto _ : state) {
        const size_t before = s.stored();
        // The child is spawned sharing this process's memory until it runs the backend, and its
        // peak starts at this process's: reset to what it holds now, so that the figure is the
        // backend's (or, should the backend use less, this process's few MiB).
        std::ofstream("/proc/self/clear_refs") << "5";
        const auto start = Clock::now();
        BackendRun run = runBackend(s, document);
        state.SetIterationTime(seconds(Clock::now() - start));
        if (run.status != 0 || s.stored() != before + 1) state.SkipWithError("the backend did not deliver the fax");
        peak = std::max(peak, run.usage.ru_maxrss);
    }
    state.counters["backend_peak_MiB"] = static_cast<double>(peak) / 1024;
    state.counters["device_peak_MiB"] = static_cast<double>(devicePeakKiB(s.device->process().pid())) / 1024;
    fs::remove(document);
}

// Each repetition is one whole print; the medians are the figures that count.
BENCHMARK(BM_Submit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_JobToOutbox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_BackendAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_BackendPeakMemory)->Arg(1)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
