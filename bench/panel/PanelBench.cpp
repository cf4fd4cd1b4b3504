// What the print dialog waits for when it shows the fax panel: the panel's creation, its view
// (layout load, popups filled from the PPD, translation) and the first refresh.
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "VuruzoDozPDE/Sources/VuruzoDozPDEInterface.h"
#include "platform/bundle/Bundle.h"

namespace vdzp = com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz;

namespace {

struct Host {
    ppd_file_t *ppd = ppdOpenFile(VDZ_BENCH_PPD);
    vdz::host::HostPrintSettings settings;
    vdz::host::HostPrintSession session{vdz::host::kPMDestinationPrinter};
    vdz::host::HostPrinter printer{std::string("socket://127.0.0.1:9100")};
    std::shared_ptr<vdz::host::HostCallback> callback =
        std::make_shared<vdz::host::HostCallback>(ppd, &session, &settings, &printer);
    Host() { ppdMarkDefaults(ppd); }
    ~Host() { ppdClose(ppd); }
};

void PanelCreationToFirstShow(benchmark::State &state) {
    // A home without help preferences, so that the creation does not depend on this machine.
    setenv("HOME", "/nonexistent-vdz-bench-home", 1);
    setenv("LANGUAGE", "en", 1);
    unsetenv("DISPLAY");
    Host host;
    auto bundle = vdz::bundle::Bundle::open(VDZ_BENCH_BUNDLE);
    if (!bundle || !host.ppd) {
        state.SkipWithError("no bundle or PPD");
        return;
    }
    for (auto _ : state) {
        auto panel = std::make_shared<vdzp::VuruzoDozPdeInterface>();
        panel->initWithCallback_andBundle(host.callback, bundle);
        auto view = panel->panelView();
        panel->willShow();
        benchmark::DoNotOptimize(view);
        if (!view) state.SkipWithError("the panel's view did not load");
    }
}
BENCHMARK(PanelCreationToFirstShow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
