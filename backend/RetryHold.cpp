/*
 * Chooses between retrying a job and holding it by comparing a count kept on disk with the
 * scheduler's limit. The count has to outlive the process, since each try runs the backend anew.
 * retryOrHold reads the limit, adds one to the count and picks the exit code; forgetAttempts
 * removes the file once the fax is delivered.
 */
#include "backend/RetryHold.h"

#include <cups/backend.h>
#include <cups/cups.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "backend/StatusLine.h"

namespace vdz::backend {
namespace {

constexpr int kDefaultRetryLimit = 5;

std::string lower(std::string text) {
    // The cast matters because tolower is undefined for negative char values.
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string folderForCounts() {
    // The scheduler's own temporary folder, which it empties when it starts (and so forgets
    // its own count of a job's tries).
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::string serverRoot() {
    const char *root = std::getenv("CUPS_SERVERROOT");
    return root && *root ? root : "/etc/cups";
}

}  // namespace

// An unreadable file yields no lines and leaves the default. Later valid lines overwrite earlier
// ones.
int schedulerRetryLimit(const std::string &root) {
    std::ifstream in(root + "/cupsd.conf");
    int limit = kDefaultRetryLimit;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        long value = 0;
        if (!(words >> name)) continue;
        name = lower(name);
        // A value that is not a number or is out of range is skipped, keeping the limit found so
        // far. A commented "#JobRetryLimit 3" does not match, as "#" is part of its first word.
        if ((name == "jobretrylimit" || name == "faxretrylimit") && (words >> value) && value >= 0 && value < 1000000)
            limit = static_cast<int>(value);
    }
    return limit;
}

JobAttempts::JobAttempts(std::string folder, const char *options) {
    cups_option_t *list = nullptr;
    int n = cupsParseOptions(options ? options : "", 0, &list);
    std::string uuid;
    if (const char *value = cupsGetOption("job-uuid", n, list)) uuid = value;
    cupsFreeOptions(n, list);
    // Only the id's letters and digits name the file: the value comes from the job.
    std::string name;
    // "urn:uuid:12ab-34" becomes "urnuuid12ab34"; dropping "/" and "." keeps the file inside the
    // folder.
    for (char c : uuid)
        if (std::isalnum(static_cast<unsigned char>(c)) && name.size() < 64) name += c;
    if (!name.empty()) path_ = folder + "/vuruzodoz-attempts-" + name;
}

int JobAttempts::count() {
    // Without a usable id nothing is stored, so each try counts as the first.
    if (path_.empty()) return 1;
    // A missing or unreadable count starts from 0. The inner block closes the file before it is
    // rewritten.
    int attempts = 0;
    {
        std::ifstream in(path_);
        in >> attempts;
        if (attempts < 0) attempts = 0;
    }
    ++attempts;
    std::ofstream(path_, std::ios::trunc) << attempts << "\n";
    return attempts;
}

void JobAttempts::forget() {
    if (!path_.empty()) std::remove(path_.c_str());
}

int retryOrHold(const char *options, const std::string &reason) {
    const int limit = schedulerRetryLimit(serverRoot());
    const int attempts = JobAttempts(folderForCounts(), options).count();
    // With a limit of 5, attempts 1 to 4 retry and the fifth holds. The count stays, so a sixth
    // after a release holds again at once. A limit of 0 never holds.
    if (limit > 0 && attempts >= limit) {
        std::fprintf(stderr, "ERROR: %s\n",
                     statusLineText(reason + "; tried " + std::to_string(attempts) +
                                    " times, the job is held until it is released").c_str());
        return CUPS_BACKEND_HOLD;
    }
    const std::string of = limit > 0 ? " of " + std::to_string(limit) : "";
    std::fprintf(stderr, "ERROR: %s\n",
                 statusLineText(reason + "; the job will be retried (attempt " + std::to_string(attempts) + of + ")")
                     .c_str());
    return CUPS_BACKEND_RETRY;
}

// Needs the same folder and job-uuid as retryOrHold to arrive at the same file.
void forgetAttempts(const char *options) { JobAttempts(folderForCounts(), options).forget(); }

}  // namespace vdz::backend
