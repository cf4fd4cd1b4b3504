// The toolkit list's sort: 65,536 rows shaped as the picker's (names of an office book, ready
// folded texts, one count for the rows made together), under the picker's descriptors (name,
// then number, both descending and without regard to case). The controller arranging them
// itself, one arrangement of them all, and two arrangements of 32,768 rows each, made one
// after the other or on two threads, then joined.
// Report the median: vdz_arrangement_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/CaseFolding.h"
#include "platform/ui/Arrangement.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/SortKeySource.h"

namespace {

using namespace vdz::ui;

constexpr size_t kRows = 65536;

class BenchRow : public Object, public SortKeySource {
public:
    BenchRow(std::string name, std::string number)
        : name_(std::move(name)), number_(std::move(number)), foldedName_(vdz::text::foldCase(name_)),
          foldedNumber_(vdz::text::foldCase(number_)) {}
    Value valueForKey(const std::string &key) const override {
        if (key == "name") return Value(name_);
        if (key == "phoneNumber") return Value(number_);
        return Value();
    }
    std::optional<std::string_view> sortTextForKey(std::string_view key, bool caseInsensitive) const override {
        if (key == "name") return caseInsensitive ? std::string_view(foldedName_) : std::string_view(name_);
        if (key == "phoneNumber") return caseInsensitive ? std::string_view(foldedNumber_) : std::string_view(number_);
        return std::nullopt;
    }

private:
    std::string name_, number_, foldedName_, foldedNumber_;
};

std::vector<SortDescriptor> pickerOrder() {
    return {SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("name", false),
            SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("phoneNumber", false)};
}

// The rows in the order a book file holds them; they share the count of their store, as the
// picker's rows of one load do.
const Value::List &rows() {
    static const Value::List made = [] {
        static const char *first[] = {"Anna", "Bernd", "Clara", "Dieter", "Eva", "Frank", "Gisela", "Hans", "Ines",
                                      "Jürgen", "Karin", "Lars", "Maria", "Nils", "Olga", "Peter", "Quirin", "Rita",
                                      "Stefan", "Tanja", "Uwe", "Vera", "Walter", "Xenia", "Yusuf", "Zoë"};
        static const char *last[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner",
                                     "Becker", "Schulz", "Hoffmann", "Schäfer", "Koch", "Bauer", "Richter",
                                     "Klein", "Wolf", "Schröder", "Neumann", "Schwarz", "Zimmermann", "Braun",
                                     "Krüger", "Hofmann", "Hartmann", "Lange", "Straße"};
        auto store = std::make_shared<std::deque<BenchRow>>();
        for (size_t i = 0; i < kRows; ++i)
            store->emplace_back(std::string(first[i % 26]) + " " + last[(i / 26) % 26] + " " + std::to_string(i / 676),
                                "+49 30 " + std::to_string(1000000 + i));
        Value::List out;
        out.reserve(kRows);
        for (BenchRow &row : *store) out.emplace_back(std::shared_ptr<Object>(store, &row));
        return out;
    }();
    return made;
}

Value::List part(size_t from, size_t to) { return Value::List(rows().begin() + from, rows().begin() + to); }

void ControllerArrangesAll(benchmark::State &state) {
    const Value::List &all = rows();
    for (auto _ : state) {
        ArrayController list;
        list.setSortDescriptors(pickerOrder());
        list.setContent(all);
        benchmark::DoNotOptimize(list.arrangedObjects().data());
    }
}
BENCHMARK(ControllerArrangesAll)->Unit(benchmark::kMillisecond);

void OneArrangementOfAll(benchmark::State &state) {
    for (auto _ : state) {
        Arrangement all(pickerOrder(), part(0, kRows), 0);
        benchmark::DoNotOptimize(all.size());
    }
}
BENCHMARK(OneArrangementOfAll)->Unit(benchmark::kMillisecond);

void TwoArrangementsJoined(benchmark::State &state) {
    const size_t half = kRows / 2;
    for (auto _ : state) {
        Arrangement first(pickerOrder(), part(0, half), 0);
        Arrangement second(pickerOrder(), part(half, kRows), half);
        Arrangement all = Arrangement::joined(std::move(first), std::move(second));
        benchmark::DoNotOptimize(all.size());
    }
}
BENCHMARK(TwoArrangementsJoined)->Unit(benchmark::kMillisecond);

void TwoArrangementsOnTwoThreadsJoined(benchmark::State &state) {
    const size_t half = kRows / 2;
    for (auto _ : state) {
        Arrangement first, second;
        std::thread other([&] { second = Arrangement(pickerOrder(), part(half, kRows), half); });
        first = Arrangement(pickerOrder(), part(0, half), 0);
        other.join();
        Arrangement all = Arrangement::joined(std::move(first), std::move(second));
        benchmark::DoNotOptimize(all.size());
    }
}
BENCHMARK(TwoArrangementsOnTwoThreadsJoined)->Unit(benchmark::kMillisecond)->UseRealTime();

// The join alone, of two arrangements made beforehand.
void JoinOfTwoHalves(benchmark::State &state) {
    const size_t half = kRows / 2;
    for (auto _ : state) {
        state.PauseTiming();
        Arrangement first(pickerOrder(), part(0, half), 0);
        Arrangement second(pickerOrder(), part(half, kRows), half);
        state.ResumeTiming();
        Arrangement all = Arrangement::joined(std::move(first), std::move(second));
        benchmark::DoNotOptimize(all.size());
        state.PauseTiming();
        all = Arrangement();
        state.ResumeTiming();
    }
}
BENCHMARK(JoinOfTwoHalves)->Unit(benchmark::kMillisecond);

// A joined load handed to the controller, which shows it without sorting again.
void ControllerTakesJoinedArrangement(benchmark::State &state) {
    const size_t half = kRows / 2;
    for (auto _ : state) {
        ArrayController list;
        list.setSortDescriptors(pickerOrder());
        list.setContent(Arrangement::joined(Arrangement(pickerOrder(), part(0, half), 0),
                                            Arrangement(pickerOrder(), part(half, kRows), half)));
        benchmark::DoNotOptimize(list.arrangedObjects().data());
    }
}
BENCHMARK(ControllerTakesJoinedArrangement)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
