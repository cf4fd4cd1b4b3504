/*
 * Puts the fax log behind four POST paths that share one way in: decode the body, have the
 * password admitted, then run the path's own handler. The reading handlers encode what the log
 * gives them, and the changing ones pass the log's verdict through one table of HTTP answers. The
 * log and the clock are held by reference, so both must outlive the server's use of these
 * handlers.
 */
#include "pelmora/tools/device/JobService.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "pelmora/core/DeviceProtocol.h"
#include "pelmora/core/SentFax.h"

namespace pelmora::device {
namespace {

void error(httplib::Response &res, int status, const std::string &why) {
    res.status = status;
    // With replace, bytes of the message that are not valid UTF-8 become a replacement character;
    // the default handler would throw.
    res.set_content(nlohmann::json{{"error", why}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    kJsonType);
}

}  // namespace

void serveJobs(httplib::Server &server, FaxLog &log, const DeviceClock &clock, PasswordGate admit) {
    // Every request is read and its password checked first; nothing is told without it.
    auto guarded = [admit](auto handler) {
        // Holds admit and the handler by value, because requests come in after serveJobs has
        // returned.
        return [admit, handler](const httplib::Request &req, httplib::Response &res) {
            auto request = decodeJobsRequest(req.body);
            if (!request) return error(res, 400, "bad request");
            bool accepted = admit(request->password, req, res);
            // Done before the verdict is looked at, so that this field is overwritten after a
            // refusal too.
            OPENSSL_cleanse(request->password.data(), request->password.size());
            if (!accepted) return;
            handler(*request, res);
        };
    };
    // Only Done reads `after`; the other cases answer with an error and leave it alone.
    auto answerChange = [](FaxLog::Change change, const SentFax &after, httplib::Response &res) {
        switch (change) {
        case FaxLog::Change::Done: return res.set_content(encodeSentFax(after), kJsonType);
        case FaxLog::Change::NoSuchJob: return error(res, 404, "no such job");
        case FaxLog::Change::NothingToDo: return error(res, 409, "nothing of the job is left to do that to");
        case FaxLog::Change::BadRecipient: return error(res, 400, "the job has no such recipient");
        case FaxLog::Change::Busy: return error(res, 409, "a chosen recipient is still waiting or being sent to");
        case FaxLog::Change::NotStored: return error(res, 507, "the change cannot be stored");
        }
    };
    server.Post(kJobsPath, guarded([&log](const JobsRequest &r, httplib::Response &res) {
                    res.set_content(encodeSentFaxPage(log.page(r.offset, r.limit)), kJsonType);
                }));
    server.Post(kJobPath, guarded([&log](const JobsRequest &r, httplib::Response &res) {
                    auto fax = log.find(r.id);
                    if (!fax) return error(res, 404, "no such job");
                    res.set_content(encodeSentFax(*fax), kJsonType);
                }));
    server.Post(kJobCancelPath, guarded([&log, &clock, answerChange](const JobsRequest &r, httplib::Response &res) {
                    SentFax after;
                    // `after` is taken by reference, so answerChange sees what cancel() wrote,
                    // whichever argument is evaluated first.
                    answerChange(log.cancel(r.id, clock.now(), after), after, res);
                }));
    server.Post(kJobResendPath, guarded([&log, &clock, answerChange](const JobsRequest &r, httplib::Response &res) {
                    SentFax after;
                    answerChange(log.resend(r.id, r.recipients, clock.now(), after), after, res);
                }));
}

}  // namespace pelmora::device
