#pragma once
// A CUPS scheduler of the test's own: its configuration, spool, logs and ServerBin (holding
// the built backend) in a private folder, listening on a free loopback port, stopped at the
// end of the scope.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace vdz::test {

class Background;

struct JobStatus {
    int state = 0;  // IPP job-state: 3 pending, 4 held, 5 processing, 6 stopped, 7 canceled, 8 aborted, 9 completed
    std::string reasons, message;
};

class PrivateScheduler {
public:
    explicit PrivateScheduler(const std::filesystem::path &root);
    // With lines of cupsd.conf of the test's own after the usual ones (a later line wins).
    PrivateScheduler(const std::filesystem::path &root, std::vector<std::string> extraConfig);
    // A print server of an office: its port speaks only TLS (its own self-signed certificate,
    // made at start), and its clients encrypt from the start.
    struct Encrypted {};
    PrivateScheduler(const std::filesystem::path &root, Encrypted);
    ~PrivateScheduler();
    PrivateScheduler(const PrivateScheduler &) = delete;
    PrivateScheduler &operator=(const PrivateScheduler &) = delete;

    bool running() const { return pid_ > 0; }
    // Stops the scheduler as a system's restart does (SIGTERM) and starts it again on the same
    // port, with its spool: held jobs come back from it.
    void restart();
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    // The local socket it also listens on; client() uses it, as administrators do.
    std::filesystem::path socket() const { return root_ / "socket"; }
    // The environment of a CUPS client of this scheduler.
    std::map<std::string, std::string> clientEnv() const;
    const std::filesystem::path &spool() const { return spool_; }
    const std::filesystem::path &logs() const { return logs_; }
    std::string errorLog() const;

    // Runs a CUPS command-line client (lpadmin, lpstat, lp) against this scheduler, through
    // its local socket.
    ProcessResult client(const std::vector<std::string> &argv) const;
    // Adds an enabled queue with the PPD, device URI and lpadmin options ("NAME=VALUE"); fails
    // the test when lpadmin does.
    void addQueue(const std::string &name, const std::string &deviceURI, const std::filesystem::path &ppd,
                  const std::vector<std::string> &options = {}) const;

    // The job's state as the scheduler tells it; nothing when it knows no such job.
    std::optional<JobStatus> job(int id) const;
    // Polls until the job's state is one of `states`; the last status seen, or nothing once the
    // scheduler no longer knows the job (it keeps no history of ended jobs).
    std::optional<JobStatus> waitForJob(int id, std::vector<int> states,
                                        std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // Every job attribute of the job as the named user is shown it: name to values, joined by
    // commas.
    std::map<std::string, std::string> jobAttributes(int id, const std::string &user) const;
    // The ids of every job the scheduler still knows, finished ones included.
    std::vector<int> jobs() const;

private:
    PrivateScheduler(const std::filesystem::path &root, std::vector<std::string> extraConfig, bool encrypted);
    void start();
    void stop();
    std::filesystem::path root_, spool_, logs_;
    std::vector<std::string> extraConfig_;
    bool encrypted_ = false;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace vdz::test
