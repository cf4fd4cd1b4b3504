/*
 * Gives benchmarks a private setting: a temporary home reached through environment variables,
 * address books built in it, and child programs that inherit that environment. The first call of
 * scratch() changes the variables, so it must come before code that reads them. makeBook and
 * DeviceProcess make that call themselves, while runQuietly passes on whatever environment stands.
 * The device reports its certificate and port through a pipe, and they are saved as settings for
 * clients to load.
 */
#include "bench/support/BenchSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "pelmora/core/AddressBookFile.h"
#include "pelmora/core/DeviceSettings.h"

extern char **environ;

namespace vdz::bench {

Scratch::Scratch() {
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array, not a
    // literal.
    char t[] = "/tmp/vdz-bench-XXXXXX";
    dir = mkdtemp(t);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("PELMORA_ADDRESS_BOOK_DIR", (dir / "books").c_str(), 1);
    setenv("PELMORA_SETTINGS", (dir / "settings.json").c_str(), 1);
    std::filesystem::create_directories(dir / "books");
}

Scratch::~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Built on the first call and destroyed at exit. The DeviceProcess constructor calls this, so a
// static DeviceProcess is finished later and destroyed earlier: the device has stopped before its
// folder goes.
Scratch &scratch() {
    static Scratch s;
    return s;
}

std::string makeBook(const std::string &name, int persons, int groups, int members) {
    using namespace pelmora;
    std::string path = (scratch().dir / "books" / name).string();
    // An existing name wins over the counts: asking again with more persons returns the first book
    // unchanged.
    if (std::filesystem::exists(path)) return path;
    if (!AddressBookFile::create(path).ok()) std::abort();
    std::unique_ptr<AddressBookFile> file;
    if (!AddressBookFile::open(path, AddressBookFile::Mode::Write, file).ok()) std::abort();
    // Names as an office book holds them: a few hundred first and last names in every mix.
    static const char *first[] = {"Anna", "Bernd", "Clara", "Dieter", "Eva", "Frank", "Gisela", "Hans", "Ines", "Jürgen",
                                  "Karin", "Lars", "Maria", "Nils", "Olga", "Peter", "Quirin", "Rita", "Stefan", "Tanja",
                                  "Uwe", "Vera", "Walter", "Xenia", "Yusuf", "Zoë"};
    static const char *last[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker",
                                 "Schulz", "Hoffmann", "Schäfer", "Koch", "Bauer", "Richter", "Klein", "Wolf",
                                 "Schröder", "Neumann", "Schwarz", "Zimmermann", "Braun", "Krüger", "Hofmann",
                                 "Hartmann", "Lange", "Straße"};
    std::vector<Person> list;
    list.reserve(static_cast<size_t>(persons));
    for (int i = 0; i < persons; ++i) {
        Person p;
        // The indexes turn over like digits, so no name repeats: entry 0 is Anna Müller 0, entry
        // 27 Bernd Schmidt 0, and entry 676 starts over as Anna Müller 1.
        p.name = std::string(first[i % 26]) + " " + last[(i / 26) % 26] + " " + std::to_string(i / 676);
        p.fax = "+49 30 " + std::to_string(1000000 + i);
        p.company = "Company " + std::to_string(i % 97) + " GmbH & Co. KG";
        p.note = "Note for entry " + std::to_string(i) + ": call before sending large documents.";
        p.written = 1700000000 + i;
        list.push_back(std::move(p));
    }
    std::vector<uint16_t> ids;
    if (!file->addPersons(list, &ids).ok()) std::abort();
    for (int g = 0; g < groups; ++g) {
        Group group;
        group.name = "Group " + std::to_string(g);
        // Groups take consecutive runs of persons and wrap at the end: with 100 persons and 20
        // members, group 1 holds persons 20 to 39 and group 5 starts again at person 0.
        for (int m = 0; m < members; ++m) group.members.push_back(ids[static_cast<size_t>((g * members + m) % persons)]);
        if (!file->addGroup(group).ok()) std::abort();
    }
    return path;
}

bool runQuietly(const std::vector<std::string> &args, const std::string &input) {
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The input is the path of a file, not the text itself. Without it the child shares the
    // caller's standard input.
    if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    pid_t pid;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

DeviceProcess::DeviceProcess(const std::string &book, const std::string &password, const std::vector<std::string> &extra) {
    std::ofstream(scratch().dir / "password") << password << "\n";
    int out[2];
    if (pipe(out) != 0) std::abort();
    std::string binary = std::string(VDZ_BENCH_BIN_DIR) + "/pelmora-device";
    std::string pw = (scratch().dir / "password").string();
    std::vector<std::string> args = {binary, "--password-file", pw};
    if (!book.empty()) args.insert(args.end(), {"--book", book});
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go: with it open, the read below would block for
    // good if the device quit before listening, instead of seeing end of file.
    close(out[1]);
    std::string text;
    char c;
    pelmora::DeviceSettings settings;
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

DeviceProcess::~DeviceProcess() {
    // Waiting after the signal reaps the child and holds back the removal of the scratch folder
    // until it has ended.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

}  // namespace vdz::bench
