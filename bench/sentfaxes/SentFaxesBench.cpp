// The sent-fax log at ten thousand faxes: the device taking one more (the log must never slow
// a print), the whole list read over loopback as "device jobs" reads it, and the Sent Faxes
// window opened on it until it is painted.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "apps/sentfaxes/SentFaxesWindow.h"
#include "bench/support/BenchSupport.h"
#include "pelmora/SentFaxes.h"
#include "pelmora/core/DeviceClient.h"
#include "pelmora/core/DeviceSettings.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStored = 10000;

// An outbox of ten thousand faxes already sent, as the device leaves them: four recipients
// each, every status ended.
fs::path makeOutbox() {
    fs::path outbox = vdz::bench::scratch().dir / "outbox";
    if (fs::exists(outbox)) return outbox;
    for (int i = 0; i < kStored; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "20300101T%06dZ-%04d", i / 10000 * 10000 + i % 10000, i % 10000);
        fs::path job = outbox / name;
        fs::create_directories(job);
        std::ofstream(job / "job.json")
            << R"({"recipients":[{"name":"Head Office","number":"0301"},{"name":"Branch Office","number":"0302"},)"
            << R"({"name":"Warehouse","number":"0303"},{"name":"Shop","number":"0304"}],"delayedSend":false,)"
            << R"("senderName":"Front Desk","options":{},"document":"document.pdf","received":"2030-01-01T08:00:00Z"})";
        std::ofstream(job / "document.pdf") << "%PDF-1.4\n<</Type /Page>>\n%%EOF\n";
        std::ofstream(job / "status.json")
            << R"({"sendAt":0,"pages":1,"recipients":[)"
            << R"({"status":"completed","tries":1,"pages":1,"reason":"","nextTry":0},)"
            << R"J({"status":"aborted","tries":4,"pages":0,"reason":"busy (4 tries)","nextTry":0},)J"
            << R"({"status":"completed","tries":1,"pages":1,"reason":"","nextTry":0},)"
            << R"({"status":"completed","tries":2,"pages":1,"reason":"","nextTry":0}]})";
    }
    return outbox;
}

vdz::bench::DeviceProcess &device() {
    static vdz::bench::DeviceProcess d("", "2468", {"--outbox", makeOutbox().string()});
    return d;
}

// The device taking one fax more with ten thousand stored; a delayed one, so that its
// sending does not run beside the next.
void BM_DeviceAcceptsAJobWithTenThousandStored(benchmark::State &state) {
    device();
    pelmora::DeviceSettings settings;
    if (!pelmora::DeviceSettings::load(settings).ok()) std::abort();
    pelmora::FaxJob job;
    job.password = "2468";
    job.recipients = {{"Head Office", "0301"}};
    job.delayedSend = true;
    job.delayedTime = "23:59";
    job.documentName = "document.pdf";
    const std::string document = "%PDF-1.4\n<</Type /Page>>\n%%EOF\n";
    for (auto _ : state) {
        std::string id;
        if (!pelmora::DeviceClient(settings).sendFaxJob(job, document, id).ok()) std::abort();
    }
}
BENCHMARK(BM_DeviceAcceptsAJobWithTenThousandStored)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);

// "device jobs": every fax, page by page, over loopback.
void BM_DeviceJobsOfTenThousand(benchmark::State &state) {
    device();
    for (auto _ : state) {
        std::vector<pelmora::SentFax> faxes;
        if (!pelmora::readSentFaxes("2468", faxes).ok() || faxes.size() < kStored) std::abort();
        benchmark::DoNotOptimize(faxes);
    }
}
BENCHMARK(BM_DeviceJobsOfTenThousand)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

// The window made, given the ten thousand faxes as a read delivers them, shown and painted.
void BM_SentFaxesWindowOpensOnTenThousand(benchmark::State &state) {
    device();
    std::vector<pelmora::SentFax> all;
    if (!pelmora::readSentFaxes("2468", all).ok()) std::abort();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<pelmora::SentFax> copy = all;
        state.ResumeTiming();
        vdz::sentfaxes::SentFaxesWindow window;
        window.setFaxes(std::move(copy));
        window.show();
        QPixmap painted = window.grab();
        benchmark::DoNotOptimize(painted);
    }
}
BENCHMARK(BM_SentFaxesWindowOpensOnTenThousand)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

}  // namespace

int main(int argc, char **argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vdz::bench::scratch();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
