#pragma once
// Starting a program detached from the caller, without a shell.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vdz::launch {

// Starts argv[0] (looked up in PATH when it holds no '/') with exactly these arguments, in a
// session of its own, with standard input and output on /dev/null (the host may be writing
// print settings to its standard output), standard error inherited, no other descriptors, the
// default signal dispositions and an empty signal mask. `workingDirectory`, when given, is
// the child's current folder.
//
// Answers the child's process id once the program has been executed, or nothing (with
// `error` saying why) when it could not be: argv empty, no such program, no permission, no
// such working folder. The child is reaped in the background; the caller never waits for it.
std::optional<pid_t> spawnDetached(const std::vector<std::string> &argv,
                                   const std::optional<std::filesystem::path> &workingDirectory = std::nullopt,
                                   std::string *error = nullptr);

// As spawnDetached, for a helper whose own messages mean nothing to the caller's user: its
// standard error goes to /dev/null as well, and `exited` is called with the child's wait
// status once it ends (from the thread that reaps it, so it must be safe to call from any
// thread).
std::optional<pid_t> spawnQuietly(const std::vector<std::string> &argv, std::function<void(int status)> exited,
                                  std::string *error = nullptr);

}  // namespace vdz::launch
