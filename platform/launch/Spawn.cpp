/*
 * Starts a program with posix_spawnp and leaves a detached thread to collect its exit status. Both
 * public functions go through start, which prepares descriptors, session and signals before the
 * spawn; they differ in whether standard error is silenced, whether a working folder can be given
 * and whether a callback learns of the end.
 */
#include "platform/launch/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char **environ;

namespace vdz::launch {

namespace {

// Owns the spawn attribute and file action objects for one start.
struct SpawnSetup {
    // Each object may be destroyed only after its init succeeded, which the two flags record, so
    // every early return in start cleans up just what exists.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool haveActions = false, haveAttributes = false;
    ~SpawnSetup() {
        if (haveActions) posix_spawn_file_actions_destroy(&actions);
        if (haveAttributes) posix_spawnattr_destroy(&attributes);
    }
};

std::optional<pid_t> start(const std::vector<std::string> &argv, const std::optional<std::filesystem::path> &workingDirectory,
                           bool quiet, std::function<void(int)> exited, std::string *error) {
    // The posix_spawn family returns its error number instead of setting errno, so the number is
    // passed in; zero means there is no system text to add.
    auto fail = [&](const std::string &what, int code) -> std::optional<pid_t> {
        if (error) *error = code ? what + ": " + std::strerror(code) : what;
        return std::nullopt;
    };
    if (argv.empty() || argv.front().empty()) return fail("no program to start", 0);

    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow from argv, which outlives the spawn call; the cast only meets the C
    // signature.
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    SpawnSetup setup;
    int rc = posix_spawn_file_actions_init(&setup.actions);
    if (rc != 0) return fail("cannot prepare the start", rc);
    setup.haveActions = true;
    rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0 && quiet) rc = posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0 && workingDirectory) rc = posix_spawn_file_actions_addchdir_np(&setup.actions, workingDirectory->c_str());
    // File actions run in the order added, so this comes last and closes everything from
    // descriptor 3 upwards.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    if (rc != 0) return fail("cannot prepare the start", rc);

    rc = posix_spawnattr_init(&setup.attributes);
    if (rc != 0) return fail("cannot prepare the start", rc);
    setup.haveAttributes = true;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    rc = posix_spawnattr_setsigmask(&setup.attributes, &none);
    // Ignored signals stay ignored across exec, so each is put back to its default; the mask is
    // inherited too and is emptied above. Neither setting counts without its flag below.
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attributes, &all);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc != 0) return fail("cannot prepare the start", rc);

    pid_t pid = -1;
    rc = posix_spawnp(&pid, args.front(), &setup.actions, &setup.attributes, args.data(), environ);
    if (rc != 0) return fail("cannot start " + argv.front(), rc);

    // Nobody waits for a launched application; without this it would linger as a zombie for
    // the rest of the host's life.
    std::thread([pid, exited = std::move(exited)] {
        int status = 0;
        pid_t done;
        while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        // The callback is skipped when waitpid fails, because there is then no status to report.
        if (done == pid && exited) exited(status);
    }).detach();
    // The thread may already have reaped a short-lived child, so the id need not name a running
    // process.
    return pid;
}

}  // namespace

std::optional<pid_t> spawnDetached(const std::vector<std::string> &argv,
                                   const std::optional<std::filesystem::path> &workingDirectory, std::string *error) {
    return start(argv, workingDirectory, false, nullptr, error);
}

std::optional<pid_t> spawnQuietly(const std::vector<std::string> &argv, std::function<void(int status)> exited,
                                  std::string *error) {
    return start(argv, std::nullopt, true, std::move(exited), error);
}

}  // namespace vdz::launch
