// The company directory against a private slapd of 100,000 persons on loopback (loaded once
// when the program starts): the tab's first results, a keystroke's search on the open
// connection, and ldapsearch of the same filter in the same run; the same two through the
// picker, until its table shows the rows.
//   taskset -c 0,1 BUILD/bin/directory_bench --benchmark_repetitions=11 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <spawn.h>

#include "VuruzoDozPDE/Sources/AddressBookController.h"
#include "VuruzoDozPDE/Sources/FaxSettingController.h"
#include "common/BasicPDEView.h"
#include "pelmora/Directory.h"
#include "platform/bundle/Bundle.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/LayoutLoader.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/SearchField.h"
#include "platform/ui/TableView.h"
#include "tests/directory/PrivateDirectory.h"
#include "tests/support/TestSupport.h"

extern char **environ;

namespace {

using namespace pelmora::directory;
namespace dt = vdz::directorytest;

dt::PrivateDirectory *server = nullptr;

// What a keystroke of "anna sch" searches for, as the picker's tab asks it.
constexpr const char *kTyped = "anna sch";

void TabOpenedToFirstResults(benchmark::State &state) {
    // The picker's tab: connect, StartTLS, bind, check the base, the first page of everyone.
    for (auto _ : state) {
        std::unique_ptr<Directory> d;
        if (!Directory::open(server->settings(), d).ok()) return state.SkipWithError("open failed");
        Result r;
        if (!d->search("", r).ok() || r.entries.empty()) return state.SkipWithError("search failed");
        benchmark::DoNotOptimize(r.entries.data());
    }
}
BENCHMARK(TabOpenedToFirstResults)->Unit(benchmark::kMillisecond)->UseRealTime();

void KeystrokeOnTheOpenConnection(benchmark::State &state) {
    std::unique_ptr<Directory> d;
    if (!Directory::open(server->settings(), d).ok()) return state.SkipWithError("open failed");
    size_t found = 0;
    for (auto _ : state) {
        Result r;
        if (!d->search(kTyped, r).ok()) return state.SkipWithError("search failed");
        found = r.entries.size();
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(KeystrokeOnTheOpenConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

void KeystrokeWithItsOwnConnection(benchmark::State &state) {
    // What ldapsearch does each time: a connection of its own for one search.
    for (auto _ : state) {
        std::unique_ptr<Directory> d;
        Result r;
        if (!Directory::open(server->settings(), d).ok() || !d->search(kTyped, r).ok())
            return state.SkipWithError("search failed");
    }
}
BENCHMARK(KeystrokeWithItsOwnConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

void LdapsearchOfTheSameFilter(benchmark::State &state) {
    Settings s = server->settings();
    std::vector<std::string> args = {"/usr/bin/ldapsearch", "-LLL", "-x", "-ZZ", "-H", s.uri, "-b", s.base, "-z", "501",
                                     "-E", "pr=250/noprompt", searchFilter(s, kTyped), "displayName", "cn",
                                     "facsimileTelephoneNumber", "o", "description", "title", "objectClass"};
    static bool told = false;
    if (!told) {
        std::cerr << "ldapsearch run as: LDAPTLS_CACERT=" << s.caFile;
        for (const auto &a : args) std::cerr << " '" << a << "'";
        std::cerr << "\n";
        told = true;
    }
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string ca = "LDAPTLS_CACERT=" + s.caFile;
    std::vector<char *> env;
    for (char **e = environ; *e; ++e) env.push_back(*e);
    env.push_back(ca.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0)
            return state.SkipWithError("cannot run ldapsearch");
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 4))
            return state.SkipWithError("ldapsearch failed");
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(LdapsearchOfTheSameFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The picker itself: its layout loaded as the plug-in loads it, the Directory tab opened (or
// a keystroke typed) and the run loop turned until the rows are in the table.
namespace vdzp = com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz;

class BenchOwner {
public:
    virtual ~BenchOwner() = default;
    std::shared_ptr<vdzp::FaxSettingController> detailedFaxSettingContoller;
};

struct Picker {
    std::shared_ptr<BenchOwner> owner = std::make_shared<BenchOwner>();
    std::shared_ptr<vdzp::AddressBookController> picker;
    std::shared_ptr<vdz::ui::SearchField> search = std::make_shared<vdz::ui::SearchField>();
    Picker() {
        static bool registered = [] {
            vdzp::BasicPdeView::registerClass();
            vdzp::registerFaxSettingClasses();
            vdz::ui::ClassRegistry::shared()
                .define<BenchOwner>("DirectoryBenchOwner")
                .outlet("detailedFaxSettingContoller", &BenchOwner::detailedFaxSettingContoller);
            return true;
        }();
        (void)registered;
        auto bundle = vdz::bundle::Bundle::open(VDZ_BENCH_BUNDLE);
        if (!bundle || !vdz::ui::LayoutLoader::loadLayoutNamed_owner(*bundle, "FaxSetting", owner)) std::abort();
        picker = owner->detailedFaxSettingContoller->addressBookController;
        picker->setBundle(bundle);
    }
    // Turns the run loop until the search the picker started has shown its rows.
    int64_t shown() {
        auto &loop = vdz::ui::RunLoop::main();
        while (loop.awaitsWork()) {
            loop.waitForWork(std::nullopt);
            loop.runDue();
        }
        return picker->directoryAddressTableView->numberOfRows();
    }
};

void PickerTabOpenedToRowsShown(benchmark::State &state) {
    Picker p;
    int64_t rows = 0;
    for (auto _ : state) {
        p.picker->saveAddressSetting(nullptr);  // a new opening: a new connection
        p.picker->initDirectoryTab();
        rows = p.shown();
    }
    if (rows != Settings::kDefaultSizeLimit) state.SkipWithError("the tab did not show its first results");
}
BENCHMARK(PickerTabOpenedToRowsShown)->Unit(benchmark::kMillisecond)->UseRealTime();

void PickerKeystrokeToRowsShown(benchmark::State &state) {
    Picker p;
    p.picker->initDirectoryTab();
    p.shown();
    int64_t rows = 0;
    for (auto _ : state) {
        p.search->setStringValue(kTyped);
        p.picker->searchDirectoryAddressData(p.search);
        rows = p.shown();
    }
    state.counters["found"] = static_cast<double>(rows);
}
BENCHMARK(PickerKeystrokeToRowsShown)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    setenv("LANGUAGE", "en", 1);
    vdz::test::TempDir dir;
    try {
        dt::PrivateDirectory directory(dir.path() / "slapd", dt::generatedLdif(dt::kGeneratedPersons));
        server = &directory;
        // The picker's settings: this server, and no system file.
        {
            Settings s = directory.settings();
            std::ofstream(dir.path() / "directory.json") << R"({"format": 1, "uri": ")" << s.uri << R"(", "base": ")"
                                                          << s.base << R"(", "caFile": ")" << s.caFile << "\"}";
            setenv("PELMORA_DIRECTORY_SETTINGS", (dir.path() / "directory.json").c_str(), 1);
            setenv("PELMORA_SYSTEM_DIRECTORY_SETTINGS", (dir.path() / "none.json").c_str(), 1);
        }
        benchmark::RunSpecifiedBenchmarks();
        server = nullptr;
    } catch (const std::exception &e) {
        std::cerr << "directory_bench: " << e.what() << "\n";
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
