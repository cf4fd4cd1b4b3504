/*
 * Converts sent fax jobs, and the requests for them, between structs and JSON. Requests and the
 * lists shown to readers go through the JSON library, while the device's answers are written and
 * read by hand to avoid building a document. Reading an answer has two stages: Reader walks the
 * text and collects raw values into JobFields, then checkJob judges them and builds the SentFax.
 * Output arguments of the answer decoders are assigned only after everything has passed.
 */
#include "pelmora/core/SentFax.h"

#include <charconv>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "pelmora/core/DeviceProtocol.h"
#include "pelmora/core/Utf16Field.h"

namespace pelmora {
namespace {

using json = nlohmann::ordered_json;

// Indexed by the numeric value of Transmission, so the order here must follow the enum.
constexpr const char *kNames[] = {"pending", "processing", "completed", "canceled", "aborted"};

Status garbage(const std::string &why) {
    return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device answered something unexpected (" + why + ")");
}

std::string dump(const json &j, bool pretty = false) {
    // An indent of -1 puts everything on one line. With the replace handler, invalid UTF-8 in a
    // text becomes the replacement character instead of an exception.
    return j.dump(pretty ? 2 : -1, ' ', false, json::error_handler_t::replace);
}

// The fields every reader of a job is shown (the device's own answers carry more: appendJob).
json jobJson(const SentFax &fax) {
    // The ordered JSON type keeps insertion order, so the keys come out in the order they are set
    // here.
    json j;
    j["id"] = fax.id;
    j["received"] = fax.received;
    j["document"] = fax.document;
    if (fax.delayedTime) j["delayedTime"] = *fax.delayedTime;
    json recipients = json::array();
    for (const auto &r : fax.recipients) {
        json one;
        one["name"] = r.name;
        one["number"] = r.number;
        one["status"] = transmissionName(r.status);
        one["tries"] = r.tries;
        one["pages"] = r.pages;
        // A completed transmission has no reason to show, so the key is left out; appendJob
        // follows the same rule.
        if (r.status != Transmission::Completed) one["reason"] = r.reason;
        recipients.push_back(std::move(one));
    }
    j["recipients"] = std::move(recipients);
    return j;
}

// False both for a missing key and for a value that is not a text; `out` is then untouched.
bool text(const json &j, const char *key, std::string &out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Exceptions are off: bad input gives a discarded value, which the caller's is_object test turns
// away.
json parse(std::string_view body) { return json::parse(body.begin(), body.end(), nullptr, false); }

}  // namespace

const char *transmissionName(Transmission t) { return kNames[static_cast<int>(t)]; }

std::optional<Transmission> transmissionFromName(std::string_view name) {
    // The bound must match the length of kNames. The match is exact, including case.
    for (int i = 0; i < 5; ++i)
        if (name == kNames[i]) return static_cast<Transmission>(i);
    return std::nullopt;
}

// True for a job with no recipients at all, as nothing is then left to wait for.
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
    // An empty id or recipient list is left out, and the decoder then keeps its defaults for them.
    if (!request.id.empty()) j["id"] = request.id;
    if (!request.recipients.empty()) j["recipients"] = request.recipients;
    return dump(j);
}

std::optional<JobsRequest> decodeJobsRequest(std::string_view body) {
    json j = parse(body);
    if (!j.is_object()) return std::nullopt;
    JobsRequest r;
    if (!text(j, "password", r.password)) return std::nullopt;
    // A missing key keeps the default and counts as fine; a present one must be an unsigned whole
    // number, so -1 or 1.5 fails the request.
    auto size = [&](const char *key, size_t &out) {
        auto it = j.find(key);
        if (it == j.end()) return true;
        if (!it->is_number_unsigned()) return false;
        // Clamped before the cast, so a narrower size_t cannot cut off high bits, and the result
        // stays far from the top of its range.
        out = static_cast<size_t>(std::min<uint64_t>(it->get<uint64_t>(), SIZE_MAX / 2));
        return true;
    };
    if (!size("offset", r.offset) || !size("limit", r.limit)) return std::nullopt;
    // Too large a limit is lowered rather than refused, so the sender may get fewer jobs than it
    // asked for.
    r.limit = std::min(r.limit, kMaxJobsPerPage);
    if (j.contains("id") && !text(j, "id", r.id)) return std::nullopt;
    if (auto it = j.find("recipients"); it != j.end()) {
        // Bounds both the number of indexes and, below, each index; 1000 itself is still accepted.
        if (!it->is_array() || it->size() > 1000) return std::nullopt;
        for (const json &i : *it) {
            if (!i.is_number_unsigned() || i.get<uint64_t>() > 1000) return std::nullopt;
            r.recipients.push_back(static_cast<size_t>(i.get<uint64_t>()));
        }
    }
    return r;
}

namespace {

void appendNumber(std::string &out, uint64_t value) {
    // The largest 64-bit value has 20 digits, so the buffer is always big enough and the error
    // result needs no check.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// A job written straight out, byte for byte what the JSON writer makes of the same fields in this order:
// a page of a thousand jobs is answered without building a document of it first.
void appendJob(std::string &out, const SentFax &fax) {
    out += "{\"id\":";
    appendJsonText(out, fax.id);
    out += ",\"received\":";
    appendJsonText(out, fax.received);
    out += ",\"document\":";
    appendJsonText(out, fax.document);
    if (fax.delayedTime) {
        out += ",\"delayedTime\":";
        appendJsonText(out, *fax.delayedTime);
    }
    // The sender's name and the job's page count appear only in this form, not in jobJson.
    if (fax.senderName) {
        out += ",\"senderName\":";
        appendJsonText(out, *fax.senderName);
    }
    out += ",\"pages\":";
    out += std::to_string(fax.pages);
    out += ",\"recipients\":[";
    for (size_t i = 0; i < fax.recipients.size(); ++i) {
        const RecipientProgress &r = fax.recipients[i];
        // The comma goes before every recipient but the first, so none trails at the end.
        out += i ? ",{\"name\":" : "{\"name\":";
        appendJsonText(out, r.name);
        out += ",\"number\":";
        appendJsonText(out, r.number);
        out += ",\"status\":\"";
        out += transmissionName(r.status);
        out += "\",\"tries\":";
        out += std::to_string(r.tries);
        out += ",\"pages\":";
        out += std::to_string(r.pages);
        if (r.status != Transmission::Completed) {
            out += ",\"reason\":";
            appendJsonText(out, r.reason);
        }
        out += '}';
    }
    out += "]}";
}

// The reading side of the same answers, without a document either: a value is read as what
// checkJob asks of it (a text, a whole number of at most 64 bits, or something else), and the
// checks run once the whole answer has proved to be JSON, so that an answer that is not JSON
// is that wherever its first odd byte stands. Of a key given twice the last counts, as in a
// parsed document.
struct Value {
    // Absent tells a key that was not given from one with an unsuitable value: optional fields may
    // be the first but not the second.
    enum Kind { Absent, Text, Unsigned, Other } kind = Absent;
    std::string text;
    uint64_t number = 0;
};

struct RecipientFields {
    // Stays false when the array element is some other kind of value, which checkJob then refuses.
    bool object = false;
    Value name, number, status, tries, pages, reason;
};

struct JobFields {
    bool object = false;
    Value id, received, document, delayedTime, senderName, pages;
    // A missing key, a value of the wrong kind and a real array are kept apart while reading;
    // checkJob accepts only the last.
    enum { NoRecipients, NotAnArray, Array } recipients = NoRecipients;
    std::vector<RecipientFields> list;
};

// A cursor over the text that checks JSON syntax as it goes and hands values to callbacks. It does
// not copy the text, which must outlive it. A false answer is final: the cursor and depth stay
// where reading failed, so the caller must give up on the whole text.
class Reader {
public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // Callers need this after the top value, or text trailing behind it would go unnoticed.
    bool atEnd() {
        space();
        return p_ == end_;
    }
    // Skips white space but leaves the character itself, so the caller can choose a reading method
    // by it.
    bool peek(char c) {
        space();
        return p_ != end_ && *p_ == c;
    }
    bool take(char c) {
        if (!peek(c)) return false;
        ++p_;
        return true;
    }
    // Calls `member(key)` for each key of an object, with the reader at its value.
    template <typename F>
    bool object(F &&member) {
        if (!take('{')) return false;
        if (take('}')) return true;
        // Limits the recursion, so deep nesting in the input cannot use up the stack. An empty
        // object has returned already and is not counted.
        if (++depth_ > kMaxDepth) return false;
        std::string key;
        do {
            // After a comma another key must follow, which is why {"a":1,} is refused.
            if (!string(key) || !take(':') || !member(key)) return false;
        } while (take(','));
        --depth_;
        return take('}');
    }
    template <typename F>
    bool array(F &&element) {
        if (!take('[')) return false;
        if (take(']')) return true;
        if (++depth_ > kMaxDepth) return false;
        do {
            // The callback must consume exactly one value, since a comma or the closing bracket is
            // expected right after it.
            if (!element()) return false;
        } while (take(','));
        --depth_;
        return take(']');
    }
    // A value of any kind, kept as a text or whole number when it is one.
    bool value(Value &out) {
        // Starting fresh keeps nothing of an earlier value when the same key comes twice.
        out = Value{};
        if (peek('"')) {
            out.kind = Value::Text;
            return string(out.text);
        }
        // Set before reading; scalar raises it to Unsigned when the number qualifies.
        out.kind = Value::Other;
        // The content of a nested value is checked for syntax but not kept.
        if (peek('{')) return object([this](const std::string &) { return skip(); });
        if (peek('[')) return array([this] { return skip(); });
        return scalar(out);
    }
    bool skip() {
        Value ignored;
        return value(ignored);
    }

private:
    static constexpr int kMaxDepth = 64;
    const char *p_, *end_;
    int depth_ = 0;

    void space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    // Takes no white space first, which matters for the second half of a surrogate pair: it must
    // follow directly.
    bool word(std::string_view w) {
        if (static_cast<size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    // Numbers as JSON writes them; a whole one without sign, fraction or exponent that fits in
    // 64 bits is Unsigned, as the JSON parser would take it.
    bool scalar(Value &out) {
        space();
        if (p_ == end_) return false;
        if (*p_ == 't') return word("true");
        if (*p_ == 'f') return word("false");
        if (*p_ == 'n') return word("null");
        const char *start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !digit(*p_)) return false;
        // A leading zero stands alone: of "012" only the 0 is taken, and the caller then fails on
        // the 1 where it expects a comma or an end.
        if (*p_ == '0') ++p_;
        else while (p_ != end_ && digit(*p_)) ++p_;
        const char *wholeEnd = p_;
        bool whole = true;
        if (p_ != end_ && *p_ == '.') {
            whole = false;
            ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            whole = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (whole && !negative) {
            auto [at, ec] = std::from_chars(start, wholeEnd, out.number);
            // 18446744073709551615 still fits and is Unsigned; one more is out of range and stays
            // Other, though it is valid JSON.
            if (ec == std::errc() && at == wholeEnd) out.kind = Value::Unsigned;
        }
        return true;
    }
    // The first byte tells the length and each further byte carries six bits: U+20AC becomes E2 82
    // AC.
    static void appendUtf8(std::string &out, uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    bool hex4(uint32_t &out) {
        // Checked up front, so the loop can read four characters without looking for the end.
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i, ++p_) {
            const char c = *p_;
            const int v = digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (v < 0) return false;
            out = out * 16 + static_cast<uint32_t>(v);
        }
        return true;
    }
    bool string(std::string &out) {
        out.clear();
        if (!take('"')) return false;
        for (;;) {
            // Runs without quotes, escapes or control characters are copied in one piece.
            const char *plain = p_;
            while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
            out.append(plain, p_);
            if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
            // Checked once over the whole text at its closing quote, so an invalid byte anywhere
            // makes the string fail.
            if (*p_++ == '"') return isValidUtf8(out);
            if (p_ == end_) return false;
            switch (*p_++) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t c;
                if (!hex4(c)) return false;
                // The second half of a surrogate pair cannot stand first; the first half must be
                // followed by a second one.
                if (c >= 0xDC00 && c <= 0xDFFF) return false;
                if (c >= 0xD800 && c <= 0xDBFF) {
                    uint32_t low;
                    if (!word("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, c);
                break;
            }
            default: return false;
            }
        }
    }
};

bool readRecipient(Reader &in, RecipientFields &r) {
    if (!in.peek('{')) {
        r.object = false;
        // Not an error yet, since the text may still be valid JSON; the kind of the element is
        // judged later.
        return in.skip();
    }
    r.object = true;
    return in.object([&](const std::string &key) {
        Value *into = key == "name"     ? &r.name
                      : key == "number" ? &r.number
                      : key == "status" ? &r.status
                      : key == "tries"  ? &r.tries
                      : key == "pages"  ? &r.pages
                      : key == "reason" ? &r.reason
                                        : nullptr;
        // Unknown keys are skipped, so a device may send more than is read here.
        return into ? in.value(*into) : in.skip();
    });
}

bool readJobFields(Reader &in, JobFields &j) {
    if (!in.peek('{')) return in.skip();
    j.object = true;
    return in.object([&](const std::string &key) {
        if (key == "recipients") {
            // Drops the recipients of an earlier key of the same name, so that the last one counts
            // alone.
            j.list.clear();
            if (!in.peek('[')) {
                j.recipients = JobFields::NotAnArray;
                return in.skip();
            }
            j.recipients = JobFields::Array;
            return in.array([&] {
                // The entry is added before it is read, so even an element of the wrong kind holds
                // a place for checkJob to find.
                j.list.emplace_back();
                return readRecipient(in, j.list.back());
            });
        }
        Value *into = key == "id"            ? &j.id
                      : key == "received"    ? &j.received
                      : key == "document"    ? &j.document
                      : key == "delayedTime" ? &j.delayedTime
                      : key == "senderName"  ? &j.senderName
                      : key == "pages"       ? &j.pages
                                             : nullptr;
        return into ? in.value(*into) : in.skip();
    });
}

// Moves the text out, so each value can be taken only once; on false, `out` is unchanged.
bool takeText(Value &v, std::string &out) {
    if (v.kind != Value::Text) return false;
    out = std::move(v.text);
    return true;
}

bool takeCount(const Value &v, int &out) {
    // The limit of a million also ensures that the number fits an int.
    if (v.kind != Value::Unsigned || v.number > 1000000) return false;
    out = static_cast<int>(v.number);
    return true;
}

// What a job must be, checked in this order.
Status checkJob(JobFields &j, SentFax &fax) {
    if (!j.object) return garbage("a job is not an object");
    // Built aside and moved out at the end, so a refused job leaves the caller's fax as it was.
    SentFax f;
    if (!takeText(j.id, f.id) || f.id.empty() || !takeText(j.received, f.received) || !takeText(j.document, f.document))
        return garbage("a job without id, time or document");
    std::string t;
    // Leaving the key out is fine, but null is a value of kind Other and is refused.
    if (j.delayedTime.kind != Value::Absent) {
        if (!takeText(j.delayedTime, t)) return garbage("a job's delayed time");
        f.delayedTime = std::move(t);
    }
    if (j.senderName.kind != Value::Absent) {
        if (!takeText(j.senderName, t)) return garbage("a job's sender");
        f.senderName = std::move(t);
    }
    // Without a page count the default of SentFax stands.
    if (j.pages.kind != Value::Absent && !takeCount(j.pages, f.pages)) return garbage("a job's pages");
    if (j.recipients != JobFields::Array || j.list.empty()) return garbage("a job without recipients");
    f.recipients.reserve(j.list.size());
    for (RecipientFields &r : j.list) {
        RecipientProgress p;
        std::string status;
        if (!r.object || !takeText(r.name, p.name) || !takeText(r.number, p.number) || !takeText(r.status, status) ||
            !takeCount(r.tries, p.tries) || !takeCount(r.pages, p.pages))
            return garbage("a recipient's status");
        auto s = transmissionFromName(status);
        // One unknown status name refuses the whole job rather than only that recipient.
        if (!s) return garbage("a recipient's status");
        p.status = *s;
        // Optional for any status, even one where the encoder would write it.
        if (r.reason.kind != Value::Absent && !takeText(r.reason, p.reason)) return garbage("a recipient's reason");
        f.recipients.push_back(std::move(p));
    }
    fax = std::move(f);
    return Status::success();
}

}  // namespace

std::string encodeSentFax(const SentFax &fax) {
    std::string out;
    appendJob(out, fax);
    return out;
}

std::string encodeSentFaxPage(const SentFaxPage &page) {
    std::string out;
    // Only a rough guess of the length to save reallocations; longer jobs still fit, as the string
    // grows.
    out.reserve(64 + page.faxes.size() * 400);
    out += "{\"total\":";
    appendNumber(out, page.total);
    out += ",\"offset\":";
    appendNumber(out, page.offset);
    out += ",\"jobs\":[";
    for (size_t i = 0; i < page.faxes.size(); ++i) {
        if (i) out += ',';
        appendJob(out, page.faxes[i]);
    }
    out += "]}";
    return out;
}

Status decodeSentFax(std::string_view body, SentFax &fax) {
    Reader in(body);
    JobFields j;
    // Syntax comes first, trailing text included, and only then are the fields judged.
    if (!readJobFields(in, j) || !in.atEnd()) return garbage("not JSON");
    return checkJob(j, fax);
}

Status decodeSentFaxPage(std::string_view body, SentFaxPage &page) {
    Reader in(body);
    Value total, offset;
    enum { NoJobs, NotAnArray, Array } jobsKind = NoJobs;
    std::vector<JobFields> jobs;
    bool read = in.peek('{') && in.object([&](const std::string &key) {
        if (key == "total") return in.value(total);
        if (key == "offset") return in.value(offset);
        if (key != "jobs") return in.skip();
        // As with recipients, a repeated key starts the list over.
        jobs.clear();
        if (!in.peek('[')) {
            jobsKind = NotAnArray;
            return in.skip();
        }
        jobsKind = Array;
        return in.array([&] {
            // Past the most a page holds the answer is refused; what follows is only checked to be JSON.
            if (jobs.size() > kMaxJobsPerPage) return in.skip();
            // One job beyond the limit still gets in here, and that is how the size test after
            // reading notices an overlong list.
            jobs.emplace_back();
            return readJobFields(in, jobs.back());
        });
    });
    if (!read || !in.atEnd()) return garbage("not a list of jobs");
    if (total.kind != Value::Unsigned || offset.kind != Value::Unsigned || jobsKind != Array ||
        jobs.size() > kMaxJobsPerPage)
        return garbage("not a list of jobs");
    SentFaxPage p;
    p.total = static_cast<size_t>(total.number);
    p.offset = static_cast<size_t>(offset.number);
    p.faxes.reserve(jobs.size());
    for (JobFields &one : jobs) {
        SentFax f;
        // The first bad job refuses the whole page, with that job's own message.
        if (Status s = checkJob(one, f); !s.ok()) return s;
        p.faxes.push_back(std::move(f));
    }
    // Reached only when every job has passed, so the caller sees a full page or its old one.
    page = std::move(p);
    return Status::success();
}

std::string sentFaxListJSON(const std::vector<SentFax> &faxes, bool pretty) {
    // Set up as an array from the start, so an empty list gives [] and not null.
    json all = json::array();
    for (const auto &f : faxes) all.push_back(jobJson(f));
    return dump(all, pretty);
}

std::string sentFaxJSON(const SentFax &fax, bool pretty) { return dump(jobJson(fax), pretty); }

}  // namespace pelmora
