/*
 * Builds the surroundings the address-book tests run in: temporary folders announced through
 * environment variables, books filled through the library or by plain SQL, child processes, and
 * records as raw bytes. A test usually starts from PrivateFolders, passes the path makeBook
 * returns to a Device, and hands that device's port and fingerprint to writeSettings. Device runs
 * on Background, which owns the child's process id and the read end of its output pipe. Most
 * set-up failures are reported as test failures on the spot, and the helper still returns.
 */
#include "tests/pelmora/PelmoraTestSupport.h"

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cstring>
#include <fstream>

#include "pelmora/core/AddressBookFile.h"
#include "pelmora/core/Utf16Field.h"

extern char **environ;

namespace pelmora::test {

std::filesystem::path tool(const std::string &name) { return vdz::test::buildDir() / "bin" / name; }

// Only home and books are created; the data and config folders are just named. envs_ is declared
// after dir_ and so destroyed before it, which means the variables are let go while the folder
// object still exists.
PrivateFolders::PrivateFolders() {
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(books());
    for (const auto &[k, v] : env()) envs_.push_back(std::make_unique<vdz::test::ScopedEnv>(k, v));
}

// The constructor sets the same map in the test's own process, so a child given it sees the same
// folders. The settings file lies under config, apart from XDG_CONFIG_HOME's config-xdg.
std::map<std::string, std::string> PrivateFolders::env() const {
    return {{"HOME", home().string()},
            {"XDG_DATA_HOME", (dir_.path() / "data").string()},
            {"XDG_CONFIG_HOME", (dir_.path() / "config-xdg").string()},
            {"PELMORA_ADDRESS_BOOK_DIR", books().string()},
            {"PELMORA_SETTINGS", settings().string()}};
}

// Returns the path even when a step failed, since GoogleTest's ASSERT macros can't be used in a
// function that returns a value; the EXPECT lines record the failure. Persons go in before groups
// because the members need the ids that addPersons hands out.
std::string PrivateFolders::makeBook(const std::string &name, const AddressBook &content) {
    std::string path = (books() / name).string();
    Status s = AddressBookFile::create(path);
    EXPECT_TRUE(s.ok()) << s.message;
    if (content.persons.empty() && content.groups.empty()) return path;
    std::unique_ptr<AddressBookFile> file;
    s = AddressBookFile::open(path, AddressBookFile::Mode::Write, file);
    EXPECT_TRUE(s.ok()) << s.message;
    if (!file) return path;
    std::vector<uint16_t> ids;
    if (!content.persons.empty()) {
        s = file->addPersons(content.persons, &ids);
        EXPECT_TRUE(s.ok()) << s.message;
    }
    // Each group is copied, as its members are rewritten and content is const. Member 2 becomes
    // ids.at(1), the id of the second person; a position of 0 or past the end makes at() throw.
    for (Group g : content.groups) {
        // Members given as positions (1-based) among content.persons.
        for (auto &m : g.members) m = ids.at(m - 1);
        s = file->addGroup(g);
        EXPECT_TRUE(s.ok()) << s.message;
    }
    return path;
}

// sqlite3_open creates a missing file, which makeUtf16Book relies on. sqlite3_exec stops at the
// first statement that fails, and err stays null on success, which sqlite3_free accepts.
void sql(const std::string &path, const char *statements) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char *err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

void makeUtf16Book(const std::string &path, const std::string &schemaFrom) {
    std::string schema = "PRAGMA encoding = 'UTF-16le'; PRAGMA page_size = 4096;";
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(schemaFrom.c_str(), &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    // The indexes SQLite makes by itself have a NULL sql and come back with their tables, so they
    // are left out.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL", -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) schema += std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) + ";";
    sqlite3_finalize(st);
    sqlite3_close(db);
    // These two numbers live in the database header and not in sqlite_schema, so copying the
    // schema doesn't bring them along.
    schema += "PRAGMA application_id = " + std::to_string(AddressBookFile::kApplicationId) +
              "; PRAGMA user_version = " + std::to_string(AddressBookFile::kSchemaVersion) + ";";
    sql(path, schema.c_str());
}

// If the pipe or the spawn fails, pid_ stays or becomes -1; finished() then answers true, and
// stop() and wait() answer -1. argv[0] must be a path, as posix_spawn does not search PATH.
Background::Background(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                       const std::string &errPath) {
    int pipeFds[2];
    // Close-on-exec keeps the pipe's original descriptors out of the started program; the copy
    // that adddup2 makes as descriptor 1 stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    // posix_spawn wants arrays of writable char pointers ended by a null. The pointers lead into
    // these local strings, so neither vector may change between here and the spawn.
    std::vector<std::string> envStrings = vdz::test::environmentWith(env), args = argv;
    std::vector<char *> envp, argp;
    for (auto &s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto &s : args) argp.push_back(s.data());
    argp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    if (!errPath.empty()) posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held the write end, the pipe would never report its end and readLine would
    // wait out its limit after the child had gone.
    close(pipeFds[1]);
    out_ = pipeFds[0];
}

// SIGKILL can't be caught or ignored, so the wait inside stop() comes to an end and no zombie is
// left.
Background::~Background() {
    if (pid_ > 0 && !reaped_) stop(SIGKILL);
    if (out_ >= 0) close(out_);
}

// The deadline is set once, so interrupted polls and partial lines don't extend it. What follows a
// newline stays in buffer_ for the next call: after reading "a\nb" this answers "a" and keeps "b".
// A last piece without a newline is never returned.
std::optional<std::string> Background::readLine(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || out_ < 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        buffer_.append(buf, static_cast<size_t>(n));
    }
}

// waitpid answers 0 while the child runs. Once it has been reaped its id may be reused by the
// system, so reaped_ keeps every method from signalling or waiting for it again.
bool Background::finished() {
    if (pid_ <= 0) return true;
    if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
}

// For a child already reaped no signal is sent and the stored status is returned. This is the raw
// wait status: on Linux an exit code of 3 appears here as 768, while wait() decodes it to 3.
int Background::stop(int signal) {
    if (pid_ <= 0) return -1;
    if (!reaped_) {
        kill(pid_, signal);
        waitpid(pid_, &status_, 0);
        reaped_ = true;
    }
    return status_;
}

int Background::wait() {
    if (pid_ <= 0) return -1;
    if (!reaped_) {
        waitpid(pid_, &status_, 0);
        reaped_ = true;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

// Returns once the device has announced its port, so a test can connect straight away. The
// certificate line has to come before the listening line, because the loop stops there.
Device::Device(const std::filesystem::path &scratch, const std::string &book, const std::string &password,
               const std::vector<std::string> &extra) {
    static int counter = 0;
    // The counter goes up here and is used again below, so the first device gets device-password-1
    // and device-errors-1, and several can share one scratch folder.
    auto pwFile = scratch / ("device-password-" + std::to_string(++counter));
    errPath_ = scratch / ("device-errors-" + std::to_string(counter));
    // The temporary stream is closed at the end of the statement, so the password is on disk
    // before the device starts.
    std::ofstream(pwFile) << password << "\n";
    // A device set up without a password is started without a password file.
    const bool open = std::find(extra.begin(), extra.end(), "--no-password") != extra.end();
    std::vector<std::string> argv = {tool("pelmora-device").string()};
    if (!open) argv.insert(argv.end(), {"--password-file", pwFile.string()});
    if (!book.empty()) argv.insert(argv.end(), {"--book", book});
    argv.insert(argv.end(), extra.begin(), extra.end());
    process_ = std::make_unique<Background>(argv, std::map<std::string, std::string>{}, errPath_.string());
    // Ends when no line arrives within readLine's default limit or the output closes; port_ is
    // then still 0 and the check below reports it.
    while (auto line = process_->readLine()) {
        const std::string certificate = "pelmora-device: certificate ", listening = "pelmora-device: listening on 127.0.0.1:";
        if (line->rfind(certificate, 0) == 0) fingerprint_ = line->substr(certificate.size());
        if (line->rfind(listening, 0) == 0) {
            port_ = std::stoi(line->substr(listening.size()));
            break;
        }
    }
    EXPECT_GT(port_, 0) << "pelmora-device did not start";
    EXPECT_FALSE(fingerprint_.empty());
}

std::string Device::errors() const {
    std::ifstream in(errPath_);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Host and fingerprint go between the quotes unchanged, so they must hold nothing that JSON would
// need escaped.
void writeSettings(const std::filesystem::path &file, const std::string &host, int port, const std::string &fingerprint,
                   int timeoutMs) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "{\"format\": 1, \"timeoutMs\": " << timeoutMs << ", \"device\": {\"host\": \"" << host
                        << "\", \"port\": " << port << ", \"fingerprint\": \"" << fingerprint << "\"}}\n";
}

std::vector<uint8_t> myFaxRecord(const std::u16string &name, const std::u16string &fax, int64_t written) {
    PELMMyFaxRecord record{};
    // Stores each UTF-16 unit low byte first: é, 0x00E9, becomes E9 00. Text that doesn't fit is
    // cut at a whole unit, so a 4-byte field takes two units and then has no closing NUL; shorter
    // text is ended by the zeros record starts with.
    const auto put = [](uint8_t *field, size_t size, const std::u16string &text) {
        for (size_t i = 0; i < text.size() && 2 * i + 1 < size; ++i) {
            field[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
            field[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
        }
    };
    put(record.name, sizeof record.name, name);
    put(record.faxNumber, sizeof record.faxNumber, fax);
    putI64(record.timeWritten, written);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&record);
    return std::vector<uint8_t>(bytes, bytes + sizeof record);
}

std::string fieldText(const uint8_t *field, size_t size) {
    std::string out;
    if (getField(field, size, out) != PELM_OK) return "<invalid>";
    return out;
}

// The array reference lets only a field of exactly two bytes compile, so a wider one can't be read
// in part by mistake; i64Of does the same for eight.
uint16_t u16Of(const uint8_t (&field)[2]) { return getU16(field); }

int64_t i64Of(const uint8_t (&field)[8]) { return getI64(field); }

Person person(const std::string &name, const std::string &fax, const std::string &company, const std::string &note) {
    Person p;
    p.name = name;
    p.fax = fax;
    p.company = company;
    p.note = note;
    return p;
}

}  // namespace pelmora::test
