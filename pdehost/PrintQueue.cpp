#include "pdehost/PrintQueue.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "faxticket/FaxTicket.h"

namespace pdehost {
namespace {

// The path of the PPD copy for the signal handler, which may only use what is already there.
char gTemporaryPath[PATH_MAX];

void removeAndReraise(int sig) {
    if (gTemporaryPath[0]) ::unlink(gTemporaryPath);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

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

IPP newPrinterRequest(ipp_op_t op, const std::string &queue) {
    IPP request(ippNewRequest(op));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerResource(queue).c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

}  // namespace

TemporaryPPD::TemporaryPPD(std::string path) : path_(std::move(path)) {
    std::strncpy(gTemporaryPath, path_.c_str(), sizeof gTemporaryPath - 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, removeAndReraise);
}

TemporaryPPD::~TemporaryPPD() {
    ::unlink(path_.c_str());
    gTemporaryPath[0] = '\0';
}

std::optional<QueueConnection> connectToQueue(const std::string &queue, std::string *error) {
    QueueConnection c;
    c.queue = queue;
    const char *server = cupsServer();
    c.server = server[0] == '/' ? std::string(server) : std::string(server) + ":" + std::to_string(ippPort());
    c.http.reset(httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr));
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
    IPP response(cupsDoRequest(c.http.get(), request.release(), resource.c_str()));
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
        *error = "no queue " + c.queue + " on the print server " + c.server;
        return std::nullopt;
    }
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        *error = "the print server " + c.server + " does not describe the queue " + c.queue + ": " + cupsLastErrorString();
        return std::nullopt;
    }
    QueueDescription d;
    if (ipp_attribute_t *uri = ippFindAttribute(response.get(), "device-uri", IPP_TAG_URI))
        d.deviceURI = ippGetString(uri, 0, nullptr);

    char path[PATH_MAX] = "";
    time_t modified = 0;
    http_status_t got = cupsGetPPD3(c.http.get(), c.queue.c_str(), &modified, path, sizeof path);
    if (got != HTTP_STATUS_OK) {
        if (path[0]) ::unlink(path);
        *error = got == HTTP_STATUS_NOT_FOUND ? "the queue " + c.queue + " has no printer description (PPD)"
                                              : "cannot fetch the printer description of " + c.queue + ": " +
                                                    cupsLastErrorString();
        return std::nullopt;
    }
    d.ppd = std::make_unique<TemporaryPPD>(path);
    return d;
}

std::map<std::string, std::string> markedChoices(ppd_file_t *ppd) {
    std::map<std::string, std::string> choices;
    ppd_option_t *option = ppdFirstOption(ppd);
    for (; option; option = ppdNextOption(ppd))
        if (ppd_choice_t *marked = ppdFindMarkedChoice(ppd, option->keyword)) choices[option->keyword] = marked->choice;
    return choices;
}

std::optional<int> submitJob(QueueConnection &c, const JobRequest &job, std::string *error) {
    const std::string resource = "/printers/" + c.queue;
    IPP request = newPrinterRequest(IPP_OP_CREATE_JOB, c.queue);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job.title.c_str());
    cups_option_t *options = nullptr;
    int count = 0;
    for (const auto &[keyword, choice] : job.choices) count = cupsAddOption(keyword.c_str(), choice.c_str(), count, &options);
    cupsEncodeOptions2(request.get(), count, options, IPP_TAG_OPERATION);
    cupsEncodeOptions2(request.get(), count, options, IPP_TAG_JOB);
    cupsFreeOptions(count, options);
    // Added as values of their own, so that no option parsing on the way can reinterpret them.
    const std::vector<std::string> pieces = vdz::faxticket::encodeOption(job.entries);
    std::vector<const char *> values;
    for (const auto &p : pieces) values.push_back(p.c_str());
    ippAddStrings(request.get(), IPP_TAG_JOB, IPP_TAG_NAME, vdz::faxticket::kOptionName,
                  static_cast<int>(values.size()), nullptr, values.data());

    IPP response(cupsDoRequest(c.http.get(), request.release(), resource.c_str()));
    ipp_attribute_t *id = response ? ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER) : nullptr;
    if (!id || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        *error = "the queue " + c.queue + " did not take the job: " + cupsLastErrorString();
        return std::nullopt;
    }
    const int jobId = ippGetInteger(id, 0);

    auto cancel = [&](const std::string &why) -> std::optional<int> {
        *error = why;
        cupsCancelJob2(c.http.get(), c.queue.c_str(), jobId, 0);
        return std::nullopt;
    };
    for (size_t i = 0; i < job.files.size(); ++i) {
        const std::string &file = job.files[i];
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return cancel(file + ": cannot read: " + std::strerror(errno));
        const std::string name = std::filesystem::path(file).filename().string();
        const bool last = i + 1 == job.files.size();
        if (cupsStartDocument(c.http.get(), c.queue.c_str(), jobId, name.c_str(), CUPS_FORMAT_AUTO, last) !=
            HTTP_STATUS_CONTINUE) {
            ::close(fd);
            return cancel("the queue " + c.queue + " did not take " + file + ": " + cupsLastErrorString());
        }
        char buffer[65536];
        ssize_t n;
        bool written = true;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0 && cupsWriteRequestData(c.http.get(), buffer, static_cast<size_t>(n)) != HTTP_STATUS_CONTINUE) {
                written = false;
                break;
            }
        const bool readFailed = n < 0;
        ::close(fd);
        const ipp_status_t finished = cupsFinishDocument(c.http.get(), c.queue.c_str());
        if (readFailed) return cancel(file + ": cannot read: " + std::strerror(errno));
        if (!written || finished > IPP_STATUS_OK_CONFLICTING)
            return cancel("the queue " + c.queue + " did not take " + file + ": " + cupsLastErrorString());
    }
    return jobId;
}

}  // namespace pdehost
