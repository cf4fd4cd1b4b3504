#pragma once
// The print dialog's side of a CUPS queue: its printer description and device URI from the
// scheduler (CUPS_SERVER or the user's client configuration, as every CUPS client finds it),
// and the one job that printing ends in.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cups/cups.h>
#include <cups/ppd.h>

#include "faxticket/FaxJobClient.h"

namespace pdehost {

// A private copy of the queue's PPD, removed when this goes, and by a signal that ends the
// program.
class TemporaryPPD {
public:
    explicit TemporaryPPD(std::string path);
    ~TemporaryPPD();
    TemporaryPPD(const TemporaryPPD &) = delete;
    TemporaryPPD &operator=(const TemporaryPPD &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

struct QueueConnection {
    vdz::faxticket::Http http;  // encrypted unless the scheduler is on this machine
    std::string server;  // as a user names it, for messages
    std::string queue;
};

struct QueueDescription {
    std::unique_ptr<TemporaryPPD> ppd;
    std::optional<std::string> deviceURI;
};

// Connects to the scheduler; nothing, with one line in `error`, when it cannot be reached.
std::optional<QueueConnection> connectToQueue(const std::string &queue, std::string *error);

// The queue's PPD copy and device URI: nothing when the queue is unknown or has no PPD.
std::optional<QueueDescription> describeQueue(QueueConnection &connection, std::string *error);

// Every option's marked choice, as the job's options.
std::map<std::string, std::string> markedChoices(ppd_file_t *ppd);

struct JobRequest {
    std::string title;
    std::vector<std::string> files;
    std::map<std::string, std::string> choices;  // PPD keyword to choice
    std::map<std::string, std::string> entries;  // the print settings the panels wrote
    // The device password as typed: it goes as the job's auth-info, and the password entry
    // stays out of the job's option.
    std::optional<std::string> password;
};

// Creates one job with every file as a document of it; its id, or nothing (the job, when it
// was made, is cancelled again) with one line in `error`.
std::optional<int> submitJob(QueueConnection &connection, const JobRequest &request, std::string *error);

}  // namespace pdehost
