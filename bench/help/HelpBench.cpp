// What the help costs the panel: its creation removes the help cache and registers the book
// every time, and the help buttons look the page up.
#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "common/UtilityFunctions.h"
#include "common/UtilityService.h"
#include "platform/bundle/Bundle.h"

namespace {

using com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::UtilityService;

std::shared_ptr<vdz::bundle::Bundle> shippedBundle() {
    static auto bundle = vdz::bundle::Bundle::open(VDZ_BENCH_BUNDLE);
    return bundle;
}

// A home folder without the help viewer's preferences, as on every Linux desktop; removed
// when the program ends.
struct EmptyHome {
    EmptyHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vdz-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~EmptyHome() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

void useEmptyHome() {
    static EmptyHome home;
    setenv("HOME", home.path.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

void HelpAtPanelCreation(benchmark::State &state) {
    useEmptyHome();
    auto bundle = shippedBundle();
    if (!bundle) {
        state.SkipWithError("the assembled bundle is missing");
        return;
    }
    for (auto _ : state) {
        UtilityService::removeHelpCacheForBundleID(bundle->bundleIdentifier());
        RegisterHelpBook(bundle);
    }
}
BENCHMARK(HelpAtPanelCreation);

void HelpButtonOfTheFaxDialog(benchmark::State &state) {
    useEmptyHome();
    auto bundle = shippedBundle();
    if (!bundle) {
        state.SkipWithError("the assembled bundle is missing");
        return;
    }
    RegisterHelpBook(bundle);
    for (auto _ : state)
        GotoHelpPage2_106(nullptr, std::string(""), bundle, std::string("BrenloVuruzoDozHelp"),
                          std::string("set_check_fax_transmission.htm"), std::nullopt);
}
BENCHMARK(HelpButtonOfTheFaxDialog);

}  // namespace

BENCHMARK_MAIN();
