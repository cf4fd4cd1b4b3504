/*
 * Runs command line tools and makes their output usable. runTool() starts a program without a
 * shell, with no input, and collects its output and errors as one text with the exit status.
 * readServerSettings() uses it to turn what cupsctl prints into a map, and lastLine() cuts an
 * output down to the line worth showing.
 */
#include "apps/setup/CupsTools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sstream>

extern char **environ;

namespace vdz::setup {

ToolResult runTool(const std::vector<std::string> &argv) {
    ToolResult result;
    int fds[2];
    // Both ends close when the tool starts; it keeps only the copies that dup2 puts on 1 and 2,
    // which do not inherit the flag.
    if (argv.empty() || ::pipe2(fds, O_CLOEXEC) != 0) return result;
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // The administrator's tools live in sbin, which a user's PATH may lack.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    path += ":/usr/sbin:/sbin";
    std::vector<std::string> envText;
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 5) != "PATH=") env.push_back(*e);
    // The pointer is taken after the push, and envText must not grow afterwards, or the string
    // could move and leave env pointing at freed memory.
    envText.push_back("PATH=" + path);
    env.push_back(envText.back().data());
    env.push_back(nullptr);
    pid_t pid = -1;
    // A name with a slash is used as given; a bare one becomes the first executable match in
    // `path`, so the user's own directories win over sbin.
    std::string program = argv[0];
    // posix_spawnp looks in the caller's PATH, so the tool is found by hand in the wider one.
    if (program.find('/') == std::string::npos) {
        std::istringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');)
            if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) {
                program = dir + "/" + program;
                break;
            }
    }
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        result.output = argv[0] + ": " + std::strerror(rc);
        return result;
    }
    // Reads to the end before waiting: a tool with more output than the pipe holds would block,
    // and never exit, if nobody read. The end comes only because the parent closed its own writing
    // end above.
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A tool ended by a signal has no exit code, so the status keeps its initial value, as it does
    // when the tool could not be started.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

// Splits each line at its first "=", so "a=b=c" gives "b=c" for "a"; lines without a name before
// it are skipped. A failed call gives an empty map, and `result`, which may be null, tells that
// from a server with no settings.
std::map<std::string, std::string> readServerSettings(ToolResult *result) {
    ToolResult r = runTool({"cupsctl"});
    std::map<std::string, std::string> settings;
    if (r.status == 0) {
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);)
            if (auto eq = line.find('='); eq != std::string::npos && eq > 0) settings[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (result) *result = std::move(r);
    return settings;
}

// Drops trailing newlines and spaces, then takes what follows the last newline. The tool's name is
// cut only when no space comes before the colon: "lpadmin: Forbidden" has its colon at 7 and first
// space at 8 and is cut, while "Unable to connect: refused" stays whole. Empty output gives an
// empty line.
std::string lastLine(const std::string &output) {
    std::string text = output;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    auto nl = text.rfind('\n');
    std::string line = nl == std::string::npos ? text : text.substr(nl + 1);
    // "lpadmin: Forbidden" -> "Forbidden"
    if (auto colon = line.find(": "); colon != std::string::npos && line.find(' ') > colon) line.erase(0, colon + 2);
    return line;
}

}  // namespace vdz::setup
