/*
 * Talks to the CUPS scheduler for the print dialog: it connects, fetches a queue's device URI and
 * PPD, and finally submits the job. connectToQueue comes first, since the later calls share the
 * connection and the queue name it returns. The PPD arrives as a temporary file owned by a
 * TemporaryPPD, whose path is also kept in a global so that a signal handler can remove the file.
 * Failures come back as nothing with a message in error.
 */
#include "pdehost/PrintQueue.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "faxticket/FaxJobClient.h"

namespace pdehost {
namespace {

// The path of the PPD copy for the signal handler, which may only use what is already there.
char gTemporaryPath[PATH_MAX];

// Restores the default action and raises the signal again, so the process still ends by that
// signal and its parent sees so. An empty path means there is no file to remove.
void removeAndReraise(int sig) {
    if (gTemporaryPath[0]) ::unlink(gTemporaryPath);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// The queue name is percent-encoded: "a b" ends in "/printers/a%20b". The host in the URI is only
// a name inside the request; the open connection decides which server gets it.
std::string printerResource(const std::string &queue) {
    char resource[1024];
    httpAssembleURIf(HTTP_URI_CODING_ALL, resource, sizeof resource, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.c_str());
    return resource;
}

struct IPPDeleter {
    void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};
using IPP = std::unique_ptr<ipp_t, IPPDeleter>;

// ippNewRequest has already put in the charset and language, which IPP wants ahead of the
// attributes added here.
IPP newPrinterRequest(ipp_op_t op, const std::string &queue) {
    IPP request(ippNewRequest(op));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerResource(queue).c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

}  // namespace

// The path is stored before the handlers go in, so they find it from the start. There is one
// global path, so only one TemporaryPPD may live at a time. Copying one byte less than the size
// keeps the final zero of the static buffer.
TemporaryPPD::TemporaryPPD(std::string path) : path_(std::move(path)) {
    std::strncpy(gTemporaryPath, path_.c_str(), sizeof gTemporaryPath - 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, removeAndReraise);
}

TemporaryPPD::~TemporaryPPD() {
    ::unlink(path_.c_str());
    // Cleared last, so a signal arriving earlier still finds the path; the handlers stay installed
    // and from now on only raise again.
    gTemporaryPath[0] = '\0';
}

std::optional<QueueConnection> connectToQueue(const std::string &queue, std::string *error) {
    QueueConnection c;
    c.queue = queue;
    const char *server = cupsServer();
    // A name starting with '/' is a local socket, which has no port to show.
    c.server = server[0] == '/' ? std::string(server) : std::string(server) + ":" + std::to_string(ippPort());
    c.http = vdz::faxticket::connectScheduler(server, ippPort());
    if (!c.http) {
        // libcups keeps no reliable cause of a failed connection (errno is overwritten on the way).
        *error = "cannot reach the print server " + c.server + " (CUPS_SERVER or the client configuration names it)";
        return std::nullopt;
    }
    return c;
}

std::optional<QueueDescription> describeQueue(QueueConnection &c, std::string *error) {
    const std::string resource = "/printers/" + c.queue;
    IPP request = newPrinterRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, c.queue);
    static const char *const wanted[] = {"device-uri", "printer-name"};
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    // cupsDoRequest frees the request itself, so ownership is released to avoid a second
    // ippDelete.
    IPP response(cupsDoRequest(c.http.get(), request.release(), resource.c_str()));
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
        *error = "no queue " + c.queue + " on the print server " + c.server;
        return std::nullopt;
    }
    // IPP success codes run up to IPP_STATUS_OK_CONFLICTING, so a reply with ignored or
    // conflicting attributes is still used.
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        *error = "the print server " + c.server + " does not describe the queue " + c.queue + ": " + cupsLastErrorString();
        return std::nullopt;
    }
    QueueDescription d;
    if (ipp_attribute_t *uri = ippFindAttribute(response.get(), "device-uri", IPP_TAG_URI))
        d.deviceURI = ippGetString(uri, 0, nullptr);

    // An empty path makes cupsGetPPD3 create a temporary file and write its name here; a
    // modification time of 0 asks for the PPD unconditionally.
    char path[PATH_MAX] = "";
    time_t modified = 0;
    http_status_t got = cupsGetPPD3(c.http.get(), c.queue.c_str(), &modified, path, sizeof path);
    if (got != HTTP_STATUS_OK) {
        // No TemporaryPPD owns the file yet, so a failed fetch has to remove it here.
        if (path[0]) ::unlink(path);
        *error = got == HTTP_STATUS_NOT_FOUND ? "the queue " + c.queue + " has no printer description (PPD)"
                                              : "cannot fetch the printer description of " + c.queue + ": " +
                                                    cupsLastErrorString();
        return std::nullopt;
    }
    d.ppd = std::make_unique<TemporaryPPD>(path);
    return d;
}

// An option without a marked choice is left out of the map, so the defaults must be marked
// beforehand if they are to appear.
std::map<std::string, std::string> markedChoices(ppd_file_t *ppd) {
    std::map<std::string, std::string> choices;
    ppd_option_t *option = ppdFirstOption(ppd);
    for (; option; option = ppdNextOption(ppd))
        if (ppd_choice_t *marked = ppdFindMarkedChoice(ppd, option->keyword)) choices[option->keyword] = marked->choice;
    return choices;
}

std::optional<int> submitJob(QueueConnection &c, const JobRequest &job, std::string *error) {
    // Filled by position, so this list must follow the field order of FaxSubmission. The last
    // field, the authentication, stays empty unless a non-empty password was typed.
    vdz::faxticket::FaxSubmission submission{c.queue, job.title, job.files, job.choices, job.entries, std::nullopt};
    if (job.password && !job.password->empty()) submission.auth.emplace(cupsUser(), *job.password);
    return vdz::faxticket::submitFaxJob(c.http.get(), submission, error);
}

}  // namespace pdehost
