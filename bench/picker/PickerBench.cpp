// The address book picker as a user meets it, on PC books of 1,000, 8,000 and 65,535 persons
// (the file's most) with 500 groups of 30: opening the PC tab, one search keystroke, and
// selecting a group and adding it; and opening the device tab on 10,000 persons and 500
// groups read from a pelmora-device over loopback. The dialog's layout is loaded as the
// plug-in loads it, so the tables bound to the lists follow every change.
//
//   build/bin/vdz_picker_bench
//
// Each figure is the median of the repetitions. The aims: opening below 100 ms and a
// keystroke below 16 ms at 65,535 persons, the device tab below 150 ms; eight times the rows
// at most nine times the time.
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "VuruzoDozPDE/Sources/AddressBookController.h"
#include "VuruzoDozPDE/Sources/AddressBookRow.h"
#include "VuruzoDozPDE/Sources/FaxSettingController.h"
#include "bench/support/BenchSupport.h"
#include "common/BasicPDEView.h"
#include "platform/bundle/Bundle.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Dictionary.h"
#include "platform/ui/LayoutLoader.h"
#include "platform/ui/SearchField.h"
#include "platform/ui/TableView.h"

namespace vdzp = com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz;

namespace {

using namespace vdz::ui;

constexpr int kGroups = 500, kMembers = 30;

class BenchOwner {
public:
    virtual ~BenchOwner() = default;
    std::shared_ptr<vdzp::FaxSettingController> detailedFaxSettingContoller;
};

// The fax dialog's layout with its picker, its address book file list on one book.
struct Dialog {
    std::shared_ptr<BenchOwner> owner = std::make_shared<BenchOwner>();
    std::shared_ptr<vdzp::FaxSettingController> controller;
    std::shared_ptr<vdzp::AddressBookController> picker;
    std::shared_ptr<SearchField> search = std::make_shared<SearchField>();

    explicit Dialog(const std::string &bookPath) {
        static bool registered = [] {
            vdzp::BasicPdeView::registerClass();
            vdzp::registerFaxSettingClasses();
            ClassRegistry::shared()
                .define<BenchOwner>("PickerBenchOwner")
                .outlet("detailedFaxSettingContoller", &BenchOwner::detailedFaxSettingContoller);
            return true;
        }();
        (void)registered;
        auto bundle = vdz::bundle::Bundle::open(VDZ_BENCH_BUNDLE);
        if (!bundle || !LayoutLoader::loadLayoutNamed_owner(*bundle, "FaxSetting", owner)) std::abort();
        controller = owner->detailedFaxSettingContoller;
        picker = controller->addressBookController;
        picker->setBundle(bundle);
        controller->addressFileList->addObject(Value(
            Dictionary::dictionaryWithValues({{"name", Value("bench.pab")}, {"path", Value(bookPath)}})));
        controller->addressFileList->setSelectionIndex(0);
    }
    const TableView &table() const { return *picker->pcAddressTableView; }
};

std::string pcBook(int64_t persons) {
    return vdz::bench::makeBook("pc-" + std::to_string(persons) + ".pab", static_cast<int>(persons), kGroups, kMembers);
}

void PickerOpenPCTab(benchmark::State &state) {
    Dialog dialog(pcBook(state.range(0)));
    for (auto _ : state) {
        dialog.picker->initPCAdressBookTab();
        benchmark::DoNotOptimize(dialog.table().numberOfRows());
    }
    if (dialog.table().numberOfRows() != state.range(0) + kGroups) state.SkipWithError("the tab did not show every row");
}

// One character typed into the search field, a letter most names hold: the list is rebuilt
// from the unfiltered copy, whose order it keeps.
void PickerSearchKeystroke(benchmark::State &state) {
    Dialog dialog(pcBook(state.range(0)));
    dialog.picker->initPCAdressBookTab();
    const char *texts[] = {"e", "r"};
    size_t k = 0;
    for (auto _ : state) {
        dialog.search->setStringValue(texts[k++ % 2]);
        dialog.picker->sortPCAddressData(dialog.search);
        benchmark::DoNotOptimize(dialog.table().numberOfRows());
    }
    if (dialog.table().numberOfRows() == 0) state.SkipWithError("the search found nothing");
}

// Selecting one group of 30 members and pressing Add; the recipients are emptied again
// outside the timing.
void PickerAddGroupOf30(benchmark::State &state) {
    Dialog dialog(pcBook(state.range(0)));
    dialog.picker->initPCAdressBookTab();
    auto list = dialog.picker->pcAddressList;
    size_t groupRow = 0;
    while (groupRow < list->count() && !vdzp::addressBookRowOf(list->arrangedObjects()[groupRow])->isGroup()) ++groupRow;
    for (auto _ : state) {
        list->setSelectionIndexes({groupRow});
        dialog.picker->addSelectedPCAddressData(nullptr);
        state.PauseTiming();
        if (dialog.controller->addressArrayController->count() != kMembers) state.SkipWithError("the group did not add 30");
        dialog.controller->addressArrayController->removeAllObjects();
        state.ResumeTiming();
    }
}

void PickerOpenDeviceTab(benchmark::State &state) {
    static vdz::bench::DeviceProcess device(vdz::bench::makeBook("device.pab", 10000, kGroups, kMembers), "bench password");
    Dialog dialog(pcBook(1000));
    dialog.picker->setPassword(std::string("bench password"));
    for (auto _ : state) {
        dialog.picker->initDeviceAddressTab();
        benchmark::DoNotOptimize(dialog.picker->deviceAddressTableView->numberOfRows());
    }
    if (dialog.picker->deviceAddressTableView->numberOfRows() != 10000 + kGroups)
        state.SkipWithError("the device tab did not show every row");
}

void sizes(benchmark::internal::Benchmark *b) {
    b->Arg(1000)->Arg(8000)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(10);
    b->ReportAggregatesOnly(true);
}

BENCHMARK(PickerOpenPCTab)->Apply(sizes);
BENCHMARK(PickerSearchKeystroke)->Apply(sizes);
BENCHMARK(PickerAddGroupOf30)->Apply(sizes);
BENCHMARK(PickerOpenDeviceTab)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char **argv) {
    setenv("LANGUAGE", "en", 1);
    vdz::bench::scratch();  // the private home before anything reads the environment
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
