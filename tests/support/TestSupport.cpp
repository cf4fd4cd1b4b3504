/*
 * Gives the tests fixture paths, scratch folders, parsed PPDs, a changed environment, child
 * processes and captured error output. What is taken is given back by destructors: openPPDText
 * turns a string into a file in a TempDir and then into a handle, and each goes away with its
 * owner. run starts from this process's own environment, so a variable set by a live ScopedEnv
 * reaches the child too. ScopedEnv and captureStderr change state of the whole process, the
 * environment and descriptor 2, so other threads see the change as well.
 */
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

extern char **environ;

namespace vdz::test {

namespace fs = std::filesystem;

namespace {
// A variable set to the empty string counts as unset and gives the fallback.
fs::path fromEnv(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v && *v ? fs::path(v) : fs::path(fallback);
}

std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}
}  // namespace

fs::path sourceDir() { return fromEnv("VDZ_SOURCE_DIR", "."); }
fs::path buildDir() { return fromEnv("VDZ_BUILD_DIR", "."); }
fs::path fixture(const std::string &relative) { return sourceDir() / "tests" / "fixtures" / relative; }

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vdz-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and tmpl holds the real
    // name afterwards.
    char *made = mkdtemp(tmpl.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string &relative, const std::string &content) const {
    fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
    return file;
}

void PPDCloser::operator()(ppd_file_t *ppd) const {
    if (ppd) ppdClose(ppd);
}

PPDPtr openPPD(const fs::path &path, bool markDefaults) {
    PPDPtr ppd(ppdOpenFile(path.c_str()));
    if (!ppd) {
        int line = 0;
        ppd_status_t status = ppdLastError(&line);
        // ADD_FAILURE marks the test as failed but lets it run on, so the caller gets a null
        // pointer and must check it before use.
        ADD_FAILURE() << path << ": " << ppdErrorString(status) << " on line " << line;
        return ppd;
    }
    if (markDefaults) ppdMarkDefaults(ppd.get());
    return ppd;
}

PPDPtr openPPDText(const TempDir &dir, const std::string &text, bool markDefaults) {
    // Counts over the whole process, so two texts in one folder become p1.ppd and p2.ppd and the
    // second does not overwrite the first.
    static int counter = 0;
    return openPPD(dir.write("p" + std::to_string(++counter) + ".ppd", text), markDefaults);
}

std::string ppdWith(const std::string &extraLines) {
    return "*PPD-Adobe: \"4.3\"\n"
           "*FormatVersion: \"4.3\"\n"
           "*FileVersion: \"1.0\"\n"
           "*LanguageVersion: English\n"
           "*LanguageEncoding: ISOLatin1\n"
           "*PCFileName: \"TEST.PPD\"\n"
           "*Manufacturer: \"Test\"\n"
           "*Product: \"(Test)\"\n"
           "*ModelName: \"Test Fax\"\n"
           "*ShortNickName: \"Test Fax\"\n"
           "*NickName: \"Test Fax\"\n"
           "*PSVersion: \"(3010.000) 0\"\n" +
           extraLines;
}

ScopedEnv::ScopedEnv(const std::string &name, const std::optional<std::string> &value) : name_(name) {
    // old_ stays without a value only when the variable was not set, which the destructor tells
    // apart from one set to the empty string.
    if (const char *old = std::getenv(name.c_str())) old_ = old;
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
}

std::vector<std::string> environmentWith(const std::map<std::string, std::string> &extra) {
    std::map<std::string, std::string> merged;
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        // Splits at the first equals sign, so A=b=c gives the name A and the value b=c.
        auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto &[k, v] : extra) merged[k] = v;
    std::vector<std::string> out;
    for (const auto &[k, v] : merged) out.push_back(k + "=" + v);
    return out;
}

ProcessResult run(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env) {
    ProcessResult result;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
    std::vector<std::string> envStrings = environmentWith(env);
    std::vector<char *> envp, args;
    for (auto &s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto &s : argCopy) args.push_back(s.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the reads below would never reach end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = "cannot start " + argv[0];
        return result;
    }
    // Both pipes are drained together so that a child filling one cannot stall on it.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int open = 2;
    // A stream ends only when every holder of its write end has closed it, so a grandchild that
    // inherited one keeps run waiting.
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A finished stream has fd -1, which poll skips. POLLHUP counts as well, since a
            // closed pipe may report it without POLLIN.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string captureStderr(const std::function<void()> &work) {
    // Sends out what was buffered earlier, so that it does not land in the capture.
    std::fflush(stderr);
    char path[] = "/tmp/vdz-stderr-XXXXXX";
    int fd = mkstemp(path);
    int saved = dup(2);
    dup2(fd, 2);
    work();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // fd and descriptor 2 shared one file offset, which now stands behind the last write, so
    // without the rewind readAll would miss the output.
    lseek(fd, 0, SEEK_SET);
    std::string out = readAll(fd);
    close(fd);
    unlink(path);
    return out;
}

}  // namespace vdz::test
