/*
 * Writes and reads the fax upload: one line of JSON with the job, then the raw document.
 * encodeFaxUpload() builds the body in one piece, while encodeFaxJobLine() serves a sender that
 * streams the document after the line. On the way back decodeFaxUpload() splits the body, has
 * decodeFaxJobLine() read the job, then compares length and digest. The decoders check that fields
 * are present and of the right type; the limits on their contents are in faxJobProblem(), which
 * the caller has to call separately.
 */
#include "pelmora/core/FaxJob.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "pelmora/core/Utf16Field.h"

namespace pelmora {
namespace {

using nlohmann::json;

bool isTimeOfDay(const std::string &t) {
    auto digit = [&](size_t i) { return t[i] >= '0' && t[i] <= '9'; };
    // The length is tested first, since the other tests index up to t[4].
    if (t.size() != 5 || t[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) return false;
    // "23:59" passes; "24:00" fails on the hour and "12:60" on the first digit of the minutes.
    return (t[0] - '0') * 10 + (t[1] - '0') < 24 && t[3] < '6';
}

Status refused(const std::string &why) { return Status::failure(PELM_ERR_INVALID_ARGUMENT, why); }

// The pointer leads into `object` and is good only while that lives unchanged.
const json *member(const json &object, const char *key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// False for a missing key as well as for a value that is not a string; `out` is then left as it
// was.
bool text(const json &object, const char *key, std::string &out) {
    const json *v = member(object, key);
    if (!v || !v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

// Text the dialog's fields could hold: valid UTF-8 of at most `units` UTF-16 units, without a
// C0 or C1 control character or DEL.
std::optional<std::string> textProblem(const std::string &text, size_t units) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // In UTF-8 the C1 controls U+0080 to U+009F are the byte C2 followed by 80 to 9F. C2 A0,
        // the no-break space, therefore passes.
        bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) return "holds a control character";
    }
    auto n = utf16Units(text);
    if (!n) return "is not valid text";
    // The returned words are the end of a sentence that the caller begins with the name of the
    // field.
    if (*n > units) return "is longer than " + std::to_string(units) + " characters";
    return std::nullopt;
}

}  // namespace

// Returns the first problem found. The password is not looked at, and delayedTime counts only when
// delayedSend is set.
std::optional<std::string> faxJobProblem(const FaxJob &job) {
    if (job.recipients.empty()) return "the fax job has no recipient";
    if (job.recipients.size() > kMaxFaxRecipients)
        return "the fax job has " + std::to_string(job.recipients.size()) + " recipients; at most " +
               std::to_string(kMaxFaxRecipients) + " are taken";
    for (size_t i = 0; i < job.recipients.size(); ++i) {
        if (job.recipients[i].number.empty()) return "recipient " + std::to_string(i + 1) + " has no fax number";
        if (auto why = textProblem(job.recipients[i].number, kMaxFaxNumberUnits))
            return "the fax number of recipient " + std::to_string(i + 1) + " " + *why;
    }
    if (job.senderName)
        if (auto why = textProblem(*job.senderName, kMaxSenderNameUnits)) return "the sender name " + *why;
    if (job.jobUUID.size() > kMaxJobUUIDBytes) return "the job's id is too long";
    // Refuses spaces too. Where char is signed, bytes from 0x80 up are negative and caught by the
    // first test; the last one catches them where it is unsigned. An empty id passes.
    for (char c : job.jobUUID)
        if (c <= 0x20 || c == 0x7F || static_cast<unsigned char>(c) > 0x7F) return "the job's id is not printable ASCII";
    if (job.delayedSend && !isTimeOfDay(job.delayedTime)) return "the delayed time is not a time of day (HH:MM)";
    // The test for a leading dot also covers "." and "..".
    const std::string &n = job.documentName;
    // A name the outbox's file system cannot hold is the job's fault, not a failure to store it.
    if (n.empty() || n.size() > 255 || n[0] == '.' || n == "job.json" || n.find('/') != std::string::npos ||
        n.find('\0') != std::string::npos)
        return "the document name is not a plain file name";
    return std::nullopt;
}

// Gives 64 lower-case hex digits, the same form as FaxDocument::fromFile(). decodeFaxUpload()
// compares digests as plain strings, so the letter case matters.
std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string encodeFaxUpload(const FaxJob &job, std::string_view document) {
    std::string body = encodeFaxJobLine(job, document.size(), sha256Hex(document));
    body.append(document);
    return body;
}

std::string encodeFaxJobLine(const FaxJob &job, uint64_t documentBytes, const std::string &documentSHA256) {
    // Made an array explicitly: without recipients a plain json value would be written as null,
    // which decodeFaxJobLine() refuses.
    json recipients = json::array();
    for (const auto &r : job.recipients) recipients.push_back({{"name", r.name}, {"number", r.number}});
    json j = {{"password", job.password},
              {"recipients", std::move(recipients)},
              {"delayedSend", job.delayedSend},
              {"options", job.options},
              {"documentName", job.documentName},
              {"documentBytes", documentBytes},
              {"documentSHA256", documentSHA256}};
    // The optional keys are left out when they have no value, and decodeFaxJobLine() accepts their
    // absence.
    if (job.delayedSend) j["delayedTime"] = job.delayedTime;
    if (job.senderName) j["senderName"] = *job.senderName;
    if (!job.jobUUID.empty()) j["jobUUID"] = job.jobUUID;
    // dump() escapes every control character, so the job stays one line.
    std::string line = j.dump(-1, ' ', false, json::error_handler_t::strict);
    line += '\n';
    return line;
}

Status decodeFaxUpload(std::string_view body, FaxUpload &upload) {
    // Only the first line feed separates, so the document may hold more of them.
    size_t end = body.find('\n');
    if (end == std::string_view::npos) return refused("the upload holds no job line");
    FaxJobLine line;
    if (Status s = decodeFaxJobLine(body.substr(0, end), line); !s.ok()) return s;
    std::string_view document = body.substr(end + 1);
    // Extra bytes are refused like missing ones: with documentBytes 3, "ABC" passes and "ABC" plus
    // a line feed does not. The length comes before the digest, which has to go through the whole
    // document.
    if (document.size() != line.documentBytes)
        return refused("the document holds " + std::to_string(document.size()) + " of " +
                       std::to_string(line.documentBytes) + " bytes");
    if (sha256Hex(document) != line.documentSHA256) return refused("the document does not match its digest");
    upload.job = std::move(line.job);
    // A view into `body`, which must outlive the upload.
    upload.document = document;
    return Status::success();
}

Status decodeFaxJobLine(std::string_view lineText, FaxJobLine &out) {
    json j = json::parse(lineText.begin(), lineText.end(), nullptr, false);
    // A syntax error gives a discarded value instead of an exception, and that is not an object
    // either.
    if (!j.is_object()) return refused("the job line is not a JSON object");
    FaxJob job;
    // A missing password is a refused password, not a malformed job.
    if (const json *p = member(j, "password"); p && p->is_string()) job.password = p->get<std::string>();
    const json *recipients = member(j, "recipients");
    if (!recipients || !recipients->is_array()) return refused("the job has no list of recipients");
    for (const json &r : *recipients) {
        FaxRecipient one;
        if (!r.is_object() || !text(r, "name", one.name) || !text(r, "number", one.number))
            return refused("a recipient is not a name and a number");
        job.recipients.push_back(std::move(one));
    }
    const json *delayed = member(j, "delayedSend");
    if (!delayed || !delayed->is_boolean()) return refused("the job does not say whether it is delayed");
    job.delayedSend = delayed->get<bool>();
    // Only the presence of the time is checked here; its form is checked in faxJobProblem().
    if (job.delayedSend && !text(j, "delayedTime", job.delayedTime)) return refused("a delayed job has no time");
    if (const json *s = member(j, "senderName")) {
        if (!s->is_string()) return refused("the sender name is not text");
        job.senderName = s->get<std::string>();
    }
    // Without this key the job simply has no options.
    if (const json *o = member(j, "options")) {
        if (!o->is_object()) return refused("the options are not an object");
        for (auto it = o->begin(); it != o->end(); ++it) {
            // Quoted with its control characters escaped: the reason reaches the sender's
            // log, and a line end in it would start a line of the upload's making.
            if (!it->is_string()) return refused("the option " + json(it.key()).dump(-1, ' ', true) + " is not text");
            job.options[it.key()] = it->get<std::string>();
        }
    }
    if (!text(j, "documentName", job.documentName)) return refused("the job names no document");
    if (const json *u = member(j, "jobUUID")) {
        if (!u->is_string()) return refused("the job's id is not text");
        job.jobUUID = u->get<std::string>();
    }
    const json *size = member(j, "documentBytes");
    std::string digest;
    // The parser stores whole numbers from 0 up as unsigned, so this test refuses -1 and 2.5.
    if (!size || !size->is_number_unsigned() || !text(j, "documentSHA256", digest))
        return refused("the job does not give the document's length and digest");
    // `out` is written only after the last check, so a refused line leaves it unchanged.
    out.job = std::move(job);
    out.documentBytes = size->get<uint64_t>();
    out.documentSHA256 = std::move(digest);
    return Status::success();
}

std::string encodeFaxAccepted(const std::string &jobId) { return json{{"job", jobId}}.dump(); }

// An empty id counts as no answer, just like malformed JSON or a missing "job".
std::optional<std::string> decodeFaxAccepted(std::string_view body) {
    json j = json::parse(body.begin(), body.end(), nullptr, false);
    std::string id;
    if (!j.is_object() || !text(j, "job", id) || id.empty()) return std::nullopt;
    return id;
}

}  // namespace pelmora
