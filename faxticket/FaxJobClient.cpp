/*
 * Sends fax jobs to a CUPS scheduler and supplies credentials for jobs that wait for them.
 * connectScheduler opens the connection, with encryption required for servers that are not local,
 * and the caller passes that kind of handle to the other calls. submitFaxJob first creates an
 * empty job carrying the options and the ticket, then streams the files into it one by one, and
 * cancels the job if one of them fails. authenticateJob works on an existing job by its number.
 * Both report a failure through the error string, which must not be null.
 */
#include "faxticket/FaxJobClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <openssl/crypto.h>

namespace vdz::faxticket {
namespace {

// Lets unique_ptr own an IPP message, so that early returns free it.
struct IPPDeleter {
    void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};
using IPP = std::unique_ptr<ipp_t, IPPDeleter>;

// The assembler percent-encodes the queue name, so a queue "a b" gives a path ending in
// "/printers/a%20b".
std::string printerURI(const std::string &queue) {
    char uri[1024];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.c_str());
    return uri;
}

// The host part of "host", "host:port", "[v6]:port" or a bare IPv6 address.
std::string hostOf(std::string_view server) {
    // Brackets are dropped: "[::1]:631" gives "::1". Without a closing bracket the rest of the
    // text is taken.
    if (!server.empty() && server.front() == '[') {
        size_t end = server.find(']');
        return std::string(server.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
    }
    // Exactly one colon means "host:port"; a bare IPv6 address has at least two and is kept whole.
    if (std::count(server.begin(), server.end(), ':') == 1) return std::string(server.substr(0, server.find(':')));
    return std::string(server);
}

}  // namespace

// A plain memset just before the string is freed could be optimised away; OPENSSL_cleanse is not.
AuthInfo::~AuthInfo() {
    OPENSSL_cleanse(password.data(), password.size());
}

// Decides from the text alone, without a look-up. An empty name and a socket path, which starts
// with "/", count as local.
bool isLocalServer(std::string_view server) {
    if (server.empty() || server.front() == '/') return true;
    std::string host = hostOf(server);
    for (char &c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host == "localhost" || host == "localhost.") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
    }
    // Any other name may resolve to another machine.
    return false;
}

// The user's setting stands for a local server; for another one, anything weaker than "always" is
// raised to "required", even "never".
http_encryption_t encryptionFor(std::string_view server) {
    http_encryption_t chosen = cupsEncryption();
    if (isLocalServer(server) || chosen == HTTP_ENCRYPTION_ALWAYS) return chosen;
    return HTTP_ENCRYPTION_REQUIRED;
}

// A positive port argument wins over a port in the name, and ippPort() serves when neither is
// given.
Http connectScheduler(const std::string &server, int port) {
    const std::string name = server.empty() ? cupsServer() : server;
    std::string host = name;
    int p = port > 0 ? port : ippPort();
    // "host:port" and "[v6]:port" as CUPS_SERVER names them.
    if (!name.empty() && name.front() != '/') {
        size_t colon = name.rfind(':');
        size_t bracket = name.rfind(']');
        // A colon is a port separator only after the closing bracket or, without brackets, when it
        // is the sole colon. So "[::1]:8631" has port 8631, while "::1" has none and stays the
        // host as it is.
        bool hasPort = colon != std::string::npos && (bracket != std::string::npos ? colon > bracket
                                                                                   : name.find(':') == colon);
        if (hasPort) {
            if (port <= 0) p = std::atoi(name.c_str() + colon + 1);
            host = hostOf(name);
        } else if (bracket != std::string::npos) {
            host = hostOf(name);
        }
    }
    // The full name, not the stripped host, decides the encryption. The connection attempt is
    // blocking and gives up after 30000 milliseconds.
    return Http(httpConnect2(host.c_str(), p, nullptr, AF_UNSPEC, encryptionFor(name), 1, 30000, nullptr));
}

// The order matters: the user name is the first value and the password the second.
void addAuthInfo(ipp_t *request, const AuthInfo &auth) {
    const char *values[] = {auth.username.c_str(), auth.password.c_str()};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_TEXT, "auth-info", 2, nullptr, values);
}

void addTicketOption(ipp_t *request, const Entries &entries) {
    // Added as values of their own, so that no option parsing on the way can reinterpret them.
    const std::vector<std::string> pieces = encodeOption(withoutPassword(entries));
    // These pointers refer into pieces, which must stay alive and unchanged until ippAddStrings
    // has copied the text.
    std::vector<const char *> values;
    for (const auto &p : pieces) values.push_back(p.c_str());
    ippAddStrings(request, IPP_TAG_JOB, IPP_TAG_NAME, kOptionName, static_cast<int>(values.size()), nullptr,
                  values.data());
}

std::optional<int> submitFaxJob(http_t *http, const FaxSubmission &job, std::string *error) {
    const std::string resource = "/printers/" + job.queue;
    IPP request(ippNewRequest(IPP_OP_CREATE_JOB));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerURI(job.queue).c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job.title.c_str());
    if (job.auth) addAuthInfo(request.get(), *job.auth);
    cups_option_t *options = nullptr;
    int count = 0;
    for (const auto &[keyword, choice] : job.choices) count = cupsAddOption(keyword.c_str(), choice.c_str(), count, &options);
    // The same options are encoded twice because each call writes just those that belong to its
    // group. The request holds copies, so the array can be freed afterwards.
    cupsEncodeOptions2(request.get(), count, options, IPP_TAG_OPERATION);
    cupsEncodeOptions2(request.get(), count, options, IPP_TAG_JOB);
    cupsFreeOptions(count, options);
    addTicketOption(request.get(), job.entries);

    // cupsDoRequest frees the request itself, so ownership is released here to avoid a double
    // free.
    IPP response(cupsDoRequest(http, request.release(), resource.c_str()));
    ipp_attribute_t *id = response ? ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER) : nullptr;
    // Status values up to this one are successes, some with ignored or conflicting attributes, so
    // the job exists and is kept.
    if (!id || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        *error = "the queue " + job.queue + " did not take the job: " + cupsLastErrorString();
        return std::nullopt;
    }
    const int jobId = ippGetInteger(id, 0);

    // The caller builds the message before the cancel request runs, so cupsLastErrorString() still
    // tells of the original failure.
    auto cancel = [&](const std::string &why) -> std::optional<int> {
        *error = why;
        cupsCancelJob2(http, job.queue.c_str(), jobId, 0);
        return std::nullopt;
    };
    for (size_t i = 0; i < job.files.size(); ++i) {
        const std::string &file = job.files[i];
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return cancel(file + ": cannot read: " + std::strerror(errno));
        const std::string name = std::filesystem::path(file).filename().string();
        // The scheduler takes the job as complete once a document is marked last; of three files
        // only the one with index 2 is.
        const bool last = i + 1 == job.files.size();
        if (cupsStartDocument(http, job.queue.c_str(), jobId, name.c_str(), CUPS_FORMAT_AUTO, last) !=
            HTTP_STATUS_CONTINUE) {
            ::close(fd);
            return cancel("the queue " + job.queue + " did not take " + file + ": " + cupsLastErrorString());
        }
        char buffer[65536];
        ssize_t n;
        bool written = true;
        // An interrupted read is retried; zero ends the file, and another negative result leaves
        // the loop as a read error.
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0 && cupsWriteRequestData(http, buffer, static_cast<size_t>(n)) != HTTP_STATUS_CONTINUE) {
                written = false;
                break;
            }
        // close() may change errno, and the read's cause is what the user must see.
        const int readError = n < 0 ? errno : 0;
        ::close(fd);
        // The document is finished even after a failure, so that the connection is ready for the
        // cancel request. The read error is tested first, because the server may well accept a
        // file that was cut short.
        const ipp_status_t finished = cupsFinishDocument(http, job.queue.c_str());
        if (readError) return cancel(file + ": cannot read: " + std::strerror(readError));
        if (!written || finished > IPP_STATUS_OK_CONFLICTING)
            return cancel("the queue " + job.queue + " did not take " + file + ": " + cupsLastErrorString());
    }
    return jobId;
}

// The URI just names the job; the request travels over the given connection. There is no result to
// read, so the status alone decides.
bool authenticateJob(http_t *http, int jobId, const AuthInfo &auth, std::string *error) {
    IPP request(ippNewRequest(IPP_OP_CUPS_AUTHENTICATE_JOB));
    char uri[256];
    std::snprintf(uri, sizeof uri, "ipp://localhost/jobs/%d", jobId);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    addAuthInfo(request.get(), auth);
    IPP response(cupsDoRequest(http, request.release(), "/jobs/"));
    if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        *error = "the print server did not take the password for job " + std::to_string(jobId) + ": " +
                 cupsLastErrorString();
        return false;
    }
    return true;
}

}  // namespace vdz::faxticket
