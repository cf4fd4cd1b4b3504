#pragma once
// A fax job of the agent's user that the scheduler holds until its owner answers it: it came
// without recipients (printed from an application, not through the fax dialog), or its
// device needs the password (held for authentication, the way CUPS holds such jobs).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <cups/cups.h>

namespace vdz::agent {

struct HttpCloser {
    void operator()(http_t *http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

// Connects to the scheduler that CUPS_SERVER or the client configuration names, with the
// encryption they ask for; nothing when it cannot be reached.
Http connectToScheduler();
// The scheduler as a user names it, for messages.
std::string schedulerName();

struct HeldJob {
    enum class Need { Recipients, Password };
    int id = 0;
    std::string queue;  // the printer's name on the scheduler
    std::string title;  // job-name
    Need need = Need::Recipients;
    std::optional<std::string> phone;  // the job's own number, cleaned as the backend dials it
    int created = 0;                   // time-at-creation: the oldest job is asked first
    int processed = 0;                 // time-at-processing: a job held again is asked again
    std::string message;               // its state message, as lpstat -l -o shows it

    // The job in messages: "fax-12 "letter.pdf"".
    std::string name() const;
    // Which hold this is: the same job held again after an answer is a new question, also
    // within the same second when it is held for another need.
    std::tuple<int, int, int> key() const { return {id, processed, static_cast<int>(need)}; }
};

// What the agent's user has on the scheduler's fax queues: the held jobs it must answer, and
// the state of each of the user's jobs that has not ended.
struct JobsSnapshot {
    std::vector<HeldJob> held;   // oldest first
    std::map<int, int> states;   // job id to IPP job-state
};

// The user's (cupsUser()) jobs, as the scheduler's job ownership decides (my-jobs); nothing
// when the scheduler does not answer.
std::optional<JobsSnapshot> readJobs(http_t *http);

struct QueueFacts {
    bool fax = false;            // printer-type has the fax bit (the PPD's *cupsFax)
    bool needsPassword = false;  // auth-info-required names a password
};
std::optional<QueueFacts> describeQueue(http_t *http, const std::string &queue);

// The answer to a held job: the panel's choices and the fax entries written into it
// (Set-Job-Attributes, on the user's own job), then released, with the password as its
// auth-info when one was typed (CUPS-Authenticate-Job releases it then).
struct Answer {
    std::map<std::string, std::string> choices;  // PPD keyword to choice
    std::map<std::string, std::string> entries;  // the print settings the dialog wrote
    std::optional<std::string> password;         // as typed
};
bool answerJob(http_t *http, const HeldJob &job, const Answer &answer, std::string *error);
// Answers a job held for authentication with the user's login name and the device password
// as its auth-info (CUPS-Authenticate-Job), which releases it.
bool authenticateJob(http_t *http, const HeldJob &job, const std::string &password, std::string *error);
// Stop in the fax dialog: the job is cancelled.
bool cancelJob(http_t *http, const HeldJob &job, std::string *error);

}  // namespace vdz::agent
