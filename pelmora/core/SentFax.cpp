#include "pelmora/core/SentFax.h"

#include <nlohmann/json.hpp>

namespace pelmora {
namespace {

using json = nlohmann::ordered_json;

constexpr const char *kNames[] = {"pending", "processing", "completed", "canceled", "aborted"};

Status garbage(const std::string &why) {
    return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device answered something unexpected (" + why + ")");
}

std::string dump(const json &j, bool pretty = false) {
    return j.dump(pretty ? 2 : -1, ' ', false, json::error_handler_t::replace);
}

// The fields every reader of a job is shown; `device` adds what only the device's own
// answers carry.
json jobJson(const SentFax &fax, bool device) {
    json j;
    j["id"] = fax.id;
    j["received"] = fax.received;
    j["document"] = fax.document;
    if (fax.delayedTime) j["delayedTime"] = *fax.delayedTime;
    if (device) {
        if (fax.senderName) j["senderName"] = *fax.senderName;
        j["pages"] = fax.pages;
    }
    json recipients = json::array();
    for (const auto &r : fax.recipients) {
        json one;
        one["name"] = r.name;
        one["number"] = r.number;
        one["status"] = transmissionName(r.status);
        one["tries"] = r.tries;
        one["pages"] = r.pages;
        if (r.status != Transmission::Completed) one["reason"] = r.reason;
        recipients.push_back(std::move(one));
    }
    j["recipients"] = std::move(recipients);
    return j;
}

bool text(const json &j, const char *key, std::string &out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool count(const json &j, const char *key, int &out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_unsigned() || it->get<uint64_t>() > 1000000) return false;
    out = static_cast<int>(it->get<uint64_t>());
    return true;
}

Status readJob(const json &j, SentFax &fax) {
    if (!j.is_object()) return garbage("a job is not an object");
    SentFax f;
    if (!text(j, "id", f.id) || f.id.empty() || !text(j, "received", f.received) || !text(j, "document", f.document))
        return garbage("a job without id, time or document");
    std::string t;
    if (j.contains("delayedTime")) {
        if (!text(j, "delayedTime", t)) return garbage("a job's delayed time");
        f.delayedTime = t;
    }
    if (j.contains("senderName")) {
        if (!text(j, "senderName", t)) return garbage("a job's sender");
        f.senderName = t;
    }
    if (j.contains("pages") && !count(j, "pages", f.pages)) return garbage("a job's pages");
    auto rs = j.find("recipients");
    if (rs == j.end() || !rs->is_array() || rs->empty()) return garbage("a job without recipients");
    for (const json &r : *rs) {
        RecipientProgress p;
        std::string status;
        if (!r.is_object() || !text(r, "name", p.name) || !text(r, "number", p.number) || !text(r, "status", status) ||
            !count(r, "tries", p.tries) || !count(r, "pages", p.pages))
            return garbage("a recipient's status");
        auto s = transmissionFromName(status);
        if (!s) return garbage("a recipient's status");
        p.status = *s;
        if (r.contains("reason") && !text(r, "reason", p.reason)) return garbage("a recipient's reason");
        f.recipients.push_back(std::move(p));
    }
    fax = std::move(f);
    return Status::success();
}

json parse(std::string_view body) { return json::parse(body.begin(), body.end(), nullptr, false); }

}  // namespace

const char *transmissionName(Transmission t) { return kNames[static_cast<int>(t)]; }

std::optional<Transmission> transmissionFromName(std::string_view name) {
    for (int i = 0; i < 5; ++i)
        if (name == kNames[i]) return static_cast<Transmission>(i);
    return std::nullopt;
}

bool SentFax::ended() const {
    for (const auto &r : recipients)
        if (!transmissionEnded(r.status)) return false;
    return true;
}

size_t SentFax::count(Transmission t) const {
    size_t n = 0;
    for (const auto &r : recipients) n += r.status == t;
    return n;
}

std::string encodeJobsRequest(const JobsRequest &request) {
    json j;
    j["password"] = request.password;
    j["offset"] = request.offset;
    j["limit"] = request.limit;
    if (!request.id.empty()) j["id"] = request.id;
    if (!request.recipients.empty()) j["recipients"] = request.recipients;
    return dump(j);
}

std::optional<JobsRequest> decodeJobsRequest(std::string_view body) {
    json j = parse(body);
    if (!j.is_object()) return std::nullopt;
    JobsRequest r;
    if (!text(j, "password", r.password)) return std::nullopt;
    auto size = [&](const char *key, size_t &out) {
        auto it = j.find(key);
        if (it == j.end()) return true;
        if (!it->is_number_unsigned()) return false;
        out = static_cast<size_t>(std::min<uint64_t>(it->get<uint64_t>(), SIZE_MAX / 2));
        return true;
    };
    if (!size("offset", r.offset) || !size("limit", r.limit)) return std::nullopt;
    r.limit = std::min(r.limit, kMaxJobsPerPage);
    if (j.contains("id") && !text(j, "id", r.id)) return std::nullopt;
    if (auto it = j.find("recipients"); it != j.end()) {
        if (!it->is_array() || it->size() > 1000) return std::nullopt;
        for (const json &i : *it) {
            if (!i.is_number_unsigned() || i.get<uint64_t>() > 1000) return std::nullopt;
            r.recipients.push_back(static_cast<size_t>(i.get<uint64_t>()));
        }
    }
    return r;
}

std::string encodeSentFax(const SentFax &fax) { return dump(jobJson(fax, true)); }

std::string encodeSentFaxPage(const SentFaxPage &page) {
    json j;
    j["total"] = page.total;
    j["offset"] = page.offset;
    json jobs = json::array();
    for (const auto &f : page.faxes) jobs.push_back(jobJson(f, true));
    j["jobs"] = std::move(jobs);
    return dump(j);
}

Status decodeSentFax(std::string_view body, SentFax &fax) {
    json j = parse(body);
    if (j.is_discarded()) return garbage("not JSON");
    return readJob(j, fax);
}

Status decodeSentFaxPage(std::string_view body, SentFaxPage &page) {
    json j = parse(body);
    if (!j.is_object()) return garbage("not a list of jobs");
    auto total = j.find("total"), offset = j.find("offset"), jobs = j.find("jobs");
    if (total == j.end() || !total->is_number_unsigned() || offset == j.end() || !offset->is_number_unsigned() ||
        jobs == j.end() || !jobs->is_array() || jobs->size() > kMaxJobsPerPage)
        return garbage("not a list of jobs");
    SentFaxPage p;
    p.total = total->get<size_t>();
    p.offset = offset->get<size_t>();
    p.faxes.reserve(jobs->size());
    for (const json &one : *jobs) {
        SentFax f;
        if (Status s = readJob(one, f); !s.ok()) return s;
        p.faxes.push_back(std::move(f));
    }
    page = std::move(p);
    return Status::success();
}

std::string sentFaxListJSON(const std::vector<SentFax> &faxes, bool pretty) {
    json all = json::array();
    for (const auto &f : faxes) all.push_back(jobJson(f, false));
    return dump(all, pretty);
}

std::string sentFaxJSON(const SentFax &fax, bool pretty) { return dump(jobJson(fax, false), pretty); }

}  // namespace pelmora
