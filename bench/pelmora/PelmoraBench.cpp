// Reading address books through the C interface: a large file, read plainly and streaming,
// beside the sqlite3 tool exporting the same rows; a full book, plainly and streaming; the
// device's address book over loopback; the device's answer made and read without the network;
// importing a large CSV file with pelmora-abook beside the sqlite3 tool importing it.
//
//   build/bin/pelmora_bench
//
// Everything lives in a temporary folder that is removed at the end; the real home folder
// and settings are never touched.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchSupport.h"
#include "pelmora/Pelmora.h"
#include "pelmora/core/DeviceProtocol.h"

namespace {

using vdz::bench::makeBook;
using vdz::bench::scratch;

// Reads the book into a new handle, through the streaming read when `sink` is given, and
// fetches every record as the fax dialog does.
void readAndFetchRecords(benchmark::State &state, PELMMyFaxTextsSink sink) {
    std::string path = makeBook("large.pab", 10000, 500);
    PELMMyFaxRecord person;
    PELMMyFaxGroupRecord group;
    for (auto _ : state) {
        PELMData *h = PELMData_Create();
        if (PelmGADFile_ReadStreaming(path.c_str(), h, 0, sink, nullptr) != PELM_OK) state.SkipWithError("read failed");
        for (int32_t i = 0; i < PELMData_GetCount_MyFax(h); ++i) {
            PELMData_GetAt_MyFax(h, i, &person);
            benchmark::DoNotOptimize(person);
        }
        for (int32_t i = 0; i < PELMData_GetCount_MyFaxGroup(h); ++i) {
            PELMData_GetAt_MyFaxGroup(h, i, &group);
            benchmark::DoNotOptimize(group);
        }
        PELMData_Delete(h);
    }
}

// A sink that takes each batch as a caller handing it to other threads would, and no more: the
// difference to the plain read is the cost of handing the persons out.
void takeBatch(void *, int32_t first, const PELMMyFaxTexts *persons, int32_t count) {
    benchmark::DoNotOptimize(first);
    benchmark::DoNotOptimize(persons[count - 1]);
}

void BM_PelmGADFile_Read_10000_Persons_500_Groups(benchmark::State &state) { readAndFetchRecords(state, nullptr); }
BENCHMARK(BM_PelmGADFile_Read_10000_Persons_500_Groups)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PelmGADFile_ReadStreaming_10000_Persons_500_Groups(benchmark::State &state) {
    readAndFetchRecords(state, takeBatch);
}
BENCHMARK(BM_PelmGADFile_ReadStreaming_10000_Persons_500_Groups)->Unit(benchmark::kMillisecond)->UseRealTime();

// A full book read as the picker reads it, for its texts only (no records made).
void readFullBook(benchmark::State &state, PELMMyFaxTextsSink sink) {
    std::string path = makeBook("full.pab", 65535, 500);
    for (auto _ : state) {
        PELMData *h = PELMData_Create();
        if (PelmGADFile_ReadStreaming(path.c_str(), h, 0, sink, nullptr) != PELM_OK) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(PELMData_GetCount_MyFax(h));
        PELMData_Delete(h);
    }
}

void BM_PelmGADFile_Read_65535_Persons_500_Groups(benchmark::State &state) { readFullBook(state, nullptr); }
BENCHMARK(BM_PelmGADFile_Read_65535_Persons_500_Groups)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PelmGADFile_ReadStreaming_65535_Persons_500_Groups(benchmark::State &state) { readFullBook(state, takeBatch); }
BENCHMARK(BM_PelmGADFile_ReadStreaming_65535_Persons_500_Groups)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same rows, exported by the sqlite3 command-line tool (its plain list output) into
// /dev/null, start-up included, as a user would run it.
void BM_Sqlite3Tool_Export_Same_Rows(benchmark::State &state) {
    std::string path = makeBook("large.pab", 10000, 500);
    std::vector<std::string> args = {
        "sqlite3", "-batch", "-readonly", path,
        "SELECT id, name, fax, company, note, written FROM persons ORDER BY id;"
        "SELECT g.id, g.name, m.person_id FROM fax_groups g LEFT JOIN fax_group_members m ON m.group_id = g.id "
        "ORDER BY g.id, m.position;"};
    for (auto _ : state)
        if (!vdz::bench::runQuietly(args)) {
            state.SkipWithError("sqlite3 is not installed or failed");
            break;
        }
}
BENCHMARK(BM_Sqlite3Tool_Export_Same_Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PelmDevice_ReadData_2000_Persons_100_Groups(benchmark::State &state) {
    // A pelmora-device serving 2,000 persons and 100 groups, set up as a user would.
    static vdz::bench::DeviceProcess device(makeBook("device.pab", 2000, 100), "bench password");
    PELMFaxRecord person;
    PELMFaxGroupRecord group;
    for (auto _ : state) {
        PELMData *h = PELMData_Create();
        if (PelmDevice_ReadData(nullptr, h, PELM_DEVICE_READ_ADDRESS_BOOK, "bench password") != PELM_OK)
            state.SkipWithError("device read failed");
        for (int32_t i = 0; i < PELMData_GetCount_Fax(h); ++i) {
            PELMData_GetAt_Fax(h, i, &person);
            benchmark::DoNotOptimize(person);
        }
        for (int32_t i = 0; i < PELMData_GetCount_FaxGroup(h); ++i) {
            PELMData_GetAt_FaxGroup(h, i, &group);
            benchmark::DoNotOptimize(group);
        }
        PELMData_Delete(h);
    }
}
// Each repetition is one read; the median of the repetitions is the figure that counts.
BENCHMARK(BM_PelmDevice_ReadData_2000_Persons_100_Groups)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(50)
    ->ReportAggregatesOnly(true);

// The device's answer for 10,000 persons and 500 groups of 30, made by the device and read
// by the library, without the network: the two ends of PelmDevice_ReadData's exchange.
pelmora::AddressBook deviceAnswerBook() {
    pelmora::AddressBook book;
    for (int i = 0; i < 10000; ++i)
        book.persons.push_back({static_cast<uint16_t>(i + 1), "Person Müller " + std::to_string(i),
                                "+49 30 " + std::to_string(1000000 + i), "", "", 0});
    for (int g = 0; g < 500; ++g) {
        pelmora::Group group{static_cast<uint16_t>(g + 1), "Group " + std::to_string(g), {}};
        for (int m = 0; m < 30; ++m) group.members.push_back(static_cast<uint16_t>((g * 30 + m) % 10000 + 1));
        book.groups.push_back(std::move(group));
    }
    return book;
}

void BM_DeviceAnswer_Encode_10000_Persons_500_Groups(benchmark::State &state) {
    const pelmora::AddressBook book = deviceAnswerBook();
    for (auto _ : state) benchmark::DoNotOptimize(pelmora::encodeDeviceBook(book));
}
BENCHMARK(BM_DeviceAnswer_Encode_10000_Persons_500_Groups)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeviceAnswer_Decode_10000_Persons_500_Groups(benchmark::State &state) {
    const std::string body = pelmora::encodeDeviceBook(deviceAnswerBook());
    for (auto _ : state) {
        pelmora::AddressBook book;
        if (!pelmora::decodeDeviceBook(body, book).ok()) state.SkipWithError("the answer did not decode");
        benchmark::DoNotOptimize(book);
    }
}
BENCHMARK(BM_DeviceAnswer_Decode_10000_Persons_500_Groups)->Unit(benchmark::kMillisecond)->UseRealTime();

// 60,000 CSV rows (name, fax, company, note) imported into a new empty book, start-up
// included, beside the sqlite3 tool importing the same file into a table of the same columns
// (the aim: the tool takes at most 1.5 times as long). Books and databases are made again
// outside the timing.
constexpr int kImportRows = 60000;

std::string importFile() {
    std::string path = (scratch().dir / "import.csv").string();
    if (std::filesystem::exists(path)) return path;
    std::ofstream out(path);
    out << "name,fax,company,note\n";
    for (int i = 0; i < kImportRows; ++i)
        out << "Person Müller " << i << ",+49 30 " << 1000000 + i << ",\"Company " << i % 97 << ", GmbH\",Note " << i
            << "\n";
    return path;
}

void BM_PelmoraAbook_Import_60000_Csv_Rows(benchmark::State &state) {
    std::string csv = importFile();
    const std::string abook = std::string(PELMORA_BENCH_BIN_DIR) + "/pelmora-abook";
    const std::string book = (scratch().dir / "books" / "Import.pab").string();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(book);
        if (!vdz::bench::runQuietly({abook, "create", "Import"})) state.SkipWithError("create failed");
        state.ResumeTiming();
        if (!vdz::bench::runQuietly({abook, "import", "Import", csv})) state.SkipWithError("import failed");
    }
}
BENCHMARK(BM_PelmoraAbook_Import_60000_Csv_Rows)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// The sqlite3 tool importing the CSV file into a new table made as `create` says.
void sqlite3Import(benchmark::State &state, const std::string &dbName, const std::string &create) {
    std::string csv = importFile();
    const std::string db = (scratch().dir / dbName).string();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(db);
        if (!vdz::bench::runQuietly({"sqlite3", db, create})) state.SkipWithError("sqlite3 is not installed");
        state.ResumeTiming();
        if (!vdz::bench::runQuietly({"sqlite3", db, ".import --csv --skip 1 " + csv + " persons"}))
            state.SkipWithError("sqlite3 import failed");
    }
}

void BM_Sqlite3Tool_Import_Same_Csv(benchmark::State &state) {
    sqlite3Import(state, "import.sqlite", "CREATE TABLE persons (name TEXT, fax TEXT, company TEXT, note TEXT);");
}
BENCHMARK(BM_Sqlite3Tool_Import_Same_Csv)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// For comparison only: the same import into a table that, as an address book file does, keeps
// every name and fax number pair once, which costs SQLite a second tree to write.
void BM_Sqlite3Tool_Import_Same_Csv_Unique_Name_And_Fax(benchmark::State &state) {
    sqlite3Import(state, "import-unique.sqlite",
                  "CREATE TABLE persons (name TEXT, fax TEXT, company TEXT, note TEXT, UNIQUE (name, fax));");
}
BENCHMARK(BM_Sqlite3Tool_Import_Same_Csv_Unique_Name_And_Fax)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
