#pragma once
// The scheduler answers a backend's "retry later" by holding the job for JobRetryInterval and
// trying again, but after JobRetryLimit such answers (5 unless the administrator set another)
// it aborts the job, and its owner's fax is gone. The backend counts its own attempts at the
// job and, at the last one the scheduler would make, holds the job instead, with the reason,
// until someone releases it; each release after that is one more attempt.
#include <string>

namespace vdz::backend {

// The retry limit the scheduler keeps to: the last JobRetryLimit (or its old name
// FaxRetryLimit) in the cupsd.conf of `serverRoot`, 5 when it names none; 0 is no limit.
int schedulerRetryLimit(const std::string &serverRoot);

// The job's attempts so far, kept in a file of the folder named after the job's job-uuid.
class JobAttempts {
public:
    JobAttempts(std::string folder, const char *options);
    // Counts one more failed attempt and answers how many there were.
    int count();
    // The job has ended: nothing more to count.
    void forget();

private:
    std::string path_;
};

// For a device that could not be reached: the status line and the exit code that make the
// scheduler retry later while attempts are left, then hold the job with the reason.
int retryOrHold(const char *options, const std::string &reason);
// The job ended (sent, cancelled, held for another reason): its attempts are forgotten.
void forgetAttempts(const char *options);

}  // namespace vdz::backend
