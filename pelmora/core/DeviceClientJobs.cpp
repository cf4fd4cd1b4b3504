// The device client's questions about the device's jobs.
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "pelmora/core/DeviceClient.h"
#include "pelmora/core/DeviceProtocol.h"

namespace pelmora {

// Shared by the four job calls below: encodes the request, posts it and turns the HTTP status into
// a Status. Success means a 200 whose body is labelled JSON; decoding that body is left to the
// caller.
Status DeviceClient::jobsExchange(const char *path, const JobsRequest &request, Answer &answer) {
    std::string body = encodeJobsRequest(request);
    // An ok result here only means that an answer arrived; its HTTP status is still to be judged
    // below.
    Status s = exchange(true, "POST", path, std::move(body), answer);
    if (!s.ok()) return s;
    if (answer.status == 401 || answer.status == 403)
        return Status::failure(PELM_ERR_PASSWORD, "the device refused the password");
    if (answer.status == 400 || answer.status == 404 || answer.status == 409 || answer.status == 507) {
        std::string why = answer.status == 404 ? "the device knows no job " + request.id : "the device refused";
        // With exceptions off, a body that is not JSON gives a discarded value, which fails
        // is_object() below, so the refusal is still reported, just without a reason.
        auto j = nlohmann::json::parse(answer.body, nullptr, false);
        // The string check must precede get, which throws on another type. A 409 with
        // {"error":"busy"} gives "the device refused: busy".
        if (answer.status != 404 && j.is_object() && j.contains("error") && j["error"].is_string())
            why += ": " + j["error"].get<std::string>();
        return Status::failure(answer.status == 507 ? PELM_ERR_FILE : PELM_ERR_INVALID_ARGUMENT, why);
    }
    if (answer.status == 404) return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device keeps no jobs");
    if (answer.status != 200)
        return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device answered with HTTP status " + std::to_string(answer.status));
    // Matches at position 0 only, so parameters after the type, such as a charset, are accepted.
    if (answer.contentType.rfind(kJsonType, 0) != 0)
        return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device's answer is not JSON");
    return Status::success();
}

namespace {

JobsRequest request(std::string_view password) {
    JobsRequest r;
    r.password = std::string(password);
    return r;
}

// Declare it right after the request it refers to: it is then destroyed first, on early returns
// too, while the password's buffer still exists.
struct Wipe {
    JobsRequest &r;
    // A plain memset before destruction could be optimized away; OPENSSL_cleanse is not.
    ~Wipe() { OPENSSL_cleanse(r.password.data(), r.password.size()); }
};

}  // namespace

Status DeviceClient::listJobs(std::string_view password, size_t offset, size_t limit, SentFaxPage &page) {
    JobsRequest r = request(password);
    Wipe wipe{r};
    r.offset = offset;
    r.limit = limit;
    Answer answer;
    if (Status s = jobsExchange(kJobsPath, r, answer); !s.ok()) return s;
    return decodeSentFaxPage(answer.body, page);
}

Status DeviceClient::getJob(std::string_view password, const std::string &id, SentFax &fax) {
    JobsRequest r = request(password);
    Wipe wipe{r};
    r.id = id;
    Answer answer;
    if (Status s = jobsExchange(kJobPath, r, answer); !s.ok()) return s;
    return decodeSentFax(answer.body, fax);
}

Status DeviceClient::cancelJob(std::string_view password, const std::string &id, SentFax &after) {
    JobsRequest r = request(password);
    Wipe wipe{r};
    r.id = id;
    Answer answer;
    // On failure `after` is left untouched.
    if (Status s = jobsExchange(kJobCancelPath, r, answer); !s.ok()) return s;
    return decodeSentFax(answer.body, after);
}

Status DeviceClient::resendJob(std::string_view password, const std::string &id, const std::vector<size_t> &recipients,
                               SentFax &after) {
    JobsRequest r = request(password);
    Wipe wipe{r};
    r.id = id;
    // The recipients are not checked here; the device judges them.
    r.recipients = recipients;
    Answer answer;
    if (Status s = jobsExchange(kJobResendPath, r, answer); !s.ok()) return s;
    return decodeSentFax(answer.body, after);
}

}  // namespace pelmora
