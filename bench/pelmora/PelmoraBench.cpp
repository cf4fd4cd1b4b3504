// Reading address books through the C interface: a large file beside the sqlite3 tool
// exporting the same rows, and the device's address book over loopback.
//
//   build/bin/pelmora_bench
//
// Everything lives in a temporary folder that is removed at the end; the real home folder
// and settings are never touched.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pelmora/Pelmora.h"
#include "pelmora/core/AddressBookFile.h"
#include "pelmora/core/DeviceSettings.h"

extern char **environ;

namespace {

using namespace pelmora;

struct Scratch {
    std::filesystem::path dir;
    Scratch() {
        char t[] = "/tmp/pelmora-bench-XXXXXX";
        dir = mkdtemp(t);
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("PELMORA_ADDRESS_BOOK_DIR", (dir / "books").c_str(), 1);
        setenv("PELMORA_SETTINGS", (dir / "settings.json").c_str(), 1);
        std::filesystem::create_directories(dir / "books");
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Scratch &scratch() {
    static Scratch s;
    return s;
}

// A book of `persons` persons with every field used and `groups` groups of 20 members each.
std::string makeBook(const std::string &name, int persons, int groups) {
    std::string path = (scratch().dir / "books" / name).string();
    if (std::filesystem::exists(path)) return path;
    if (!AddressBookFile::create(path).ok()) std::abort();
    std::unique_ptr<AddressBookFile> file;
    if (!AddressBookFile::open(path, AddressBookFile::Mode::Write, file).ok()) std::abort();
    std::vector<Person> list;
    for (int i = 0; i < persons; ++i) {
        Person p;
        p.name = "Person Müller " + std::to_string(i);
        p.fax = "+49 30 " + std::to_string(1000000 + i);
        p.company = "Company " + std::to_string(i % 97) + " GmbH & Co. KG";
        p.note = "Note for entry " + std::to_string(i) + ": call before sending large documents.";
        p.written = 1700000000 + i;
        list.push_back(p);
    }
    std::vector<uint16_t> ids;
    if (!file->addPersons(list, &ids).ok()) std::abort();
    for (int g = 0; g < groups; ++g) {
        Group group;
        group.name = "Group " + std::to_string(g);
        for (int m = 0; m < 20; ++m) group.members.push_back(ids[static_cast<size_t>((g * 20 + m) % persons)]);
        if (!file->addGroup(group).ok()) std::abort();
    }
    return path;
}

void BM_PelmGADFile_Read_10000_Persons_500_Groups(benchmark::State &state) {
    std::string path = makeBook("large.pab", 10000, 500);
    PELMMyFaxRecord person;
    PELMMyFaxGroupRecord group;
    for (auto _ : state) {
        PELMData *h = PELMData_Create();
        if (PelmGADFile_Read(path.c_str(), h, 0) != PELM_OK) state.SkipWithError("read failed");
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
BENCHMARK(BM_PelmGADFile_Read_10000_Persons_500_Groups)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same rows, exported by the sqlite3 command-line tool (its plain list output) into
// /dev/null, start-up included, as a user would run it.
void BM_Sqlite3Tool_Export_Same_Rows(benchmark::State &state) {
    std::string path = makeBook("large.pab", 10000, 500);
    std::vector<std::string> args = {
        "sqlite3", "-batch", "-readonly", path,
        "SELECT id, name, fax, company, note, written FROM persons ORDER BY id;"
        "SELECT g.id, g.name, m.person_id FROM fax_groups g LEFT JOIN fax_group_members m ON m.group_id = g.id "
        "ORDER BY g.id, m.position;"};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        if (posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("sqlite3 is not installed");
            posix_spawn_file_actions_destroy(&actions);
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("sqlite3 failed");
    }
}
BENCHMARK(BM_Sqlite3Tool_Export_Same_Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pelmora-device serving 2,000 persons and 100 groups, set up as a user would.
class DeviceProcess {
public:
    DeviceProcess() {
        std::string book = makeBook("device.pab", 2000, 100);
        std::ofstream(scratch().dir / "password") << "bench password\n";
        int out[2];
        if (pipe(out) != 0) std::abort();
        std::string binary = std::string(PELMORA_BENCH_BIN_DIR) + "/pelmora-device";
        std::string pw = (scratch().dir / "password").string();
        std::vector<std::string> args = {binary, "--book", book, "--password-file", pw};
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::abort();
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string text;
        char c;
        DeviceSettings settings;
        while (read(out[0], &c, 1) == 1) {
            if (c != '\n') {
                text.push_back(c);
                continue;
            }
            const std::string cert = "pelmora-device: certificate ", listen = "pelmora-device: listening on 127.0.0.1:";
            if (text.rfind(cert, 0) == 0) settings.fingerprint = text.substr(cert.size());
            if (text.rfind(listen, 0) == 0) {
                settings.host = "127.0.0.1";
                settings.port = static_cast<uint16_t>(std::stoi(text.substr(listen.size())));
                break;
            }
            text.clear();
        }
        close(out[0]);
        if (!settings.hasDevice() || !settings.save().ok()) std::abort();
    }
    ~DeviceProcess() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

void BM_PelmDevice_ReadData_2000_Persons_100_Groups(benchmark::State &state) {
    static DeviceProcess device;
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

}  // namespace

BENCHMARK_MAIN();
