#pragma once
// What a client of ours (the print dialog host, the agent) says to the scheduler about a fax
// job: it submits the job with the fax ticket in its option and the device password as the
// job's auth-info, never in an option (a backend's options are in its command line, which
// every local user can read); and it answers a job the scheduler holds for authentication.
//
// A queue whose device needs a password is set up with auth-info-required username,password.
// The scheduler keeps a job's auth-info in a spool file only root can read, hands it to the
// backend in AUTH_USERNAME/AUTH_PASSWORD, and removes it when the job ends.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cups/cups.h>

#include "faxticket/FaxTicket.h"

namespace vdz::faxticket {

// A job's credentials: the user's login name and the device password as typed. Wiped when
// they go.
struct AuthInfo {
    std::string username, password;
    AuthInfo() = default;
    AuthInfo(std::string user, std::string pass) : username(std::move(user)), password(std::move(pass)) {}
    AuthInfo(const AuthInfo &) = default;
    AuthInfo &operator=(const AuthInfo &) = default;
    ~AuthInfo();
};

// Whether the scheduler named as CUPS names it (a socket path, or a host name or address with
// or without ":port") is on this machine: a local socket, "localhost" or a loopback address.
bool isLocalServer(std::string_view server);
// The encryption to use with that scheduler: the user's choice where it is local, and at
// least an upgrade to TLS where it is not, so that neither the fax ticket nor the password
// crosses a network in clear.
http_encryption_t encryptionFor(std::string_view server);

struct HttpCloser {
    void operator()(http_t *http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;
// Connects to the scheduler (cupsServer() and ippPort() when none is named) with the
// encryption above; nothing when it cannot be reached.
Http connectScheduler(const std::string &server = {}, int port = 0);

// Adds the credentials as the request's auth-info, in the order the queue's
// auth-info-required names them (username, password).
void addAuthInfo(ipp_t *request, const AuthInfo &auth);
// Adds the ticket's option to the request's job attributes, without the password entry.
void addTicketOption(ipp_t *request, const Entries &entries);

struct FaxSubmission {
    std::string queue;
    std::string title;
    std::vector<std::string> files;              // each a document of the one job
    std::map<std::string, std::string> choices;  // PPD keyword to choice
    Entries entries;                             // the print settings the dialog wrote
    std::optional<AuthInfo> auth;                // when a device password was given
};
// Creates one job with every file as a document of it; its id, or nothing (the job, when it
// was made, is cancelled again) with one line in `error`.
std::optional<int> submitFaxJob(http_t *http, const FaxSubmission &job, std::string *error);

// Answers a job held for authentication (job-hold-until auth-info-required) with the
// credentials, which releases it; false with one line in `error` when the scheduler refuses.
bool authenticateJob(http_t *http, int jobId, const AuthInfo &auth, std::string *error);

}  // namespace vdz::faxticket
