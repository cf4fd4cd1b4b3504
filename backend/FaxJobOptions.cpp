#include "backend/FaxJobOptions.h"

#include <cups/cups.h>

#include <memory>

#include <nlohmann/json.hpp>

namespace vdz::backend {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Far above 30 recipients with the longest texts the library's records hold.
constexpr size_t kMaxValueLength = 1u << 20;

std::string base64url(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    auto at = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
    }
    if (size_t rest = bytes.size() - i) {
        unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        if (rest == 2) out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

int digitOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

std::optional<std::string> unbase64url(std::string_view text) {
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (char c : text) {
        int d = digitOf(c);
        if (d < 0) return std::nullopt;
        v = (v << 6 | static_cast<unsigned>(d)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    // The bits left over are padding, and an encoder writes them as zero.
    if (bits > 0 && (v & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

bool fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

// A count as the dialog writes it: decimal digits, no sign.
std::optional<size_t> count(const std::string &text) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<size_t>(std::stoul(text));
}

struct Options {
    int count = 0;
    cups_option_t *list = nullptr;
    ~Options() { cupsFreeOptions(count, list); }
    const char *get(const char *name) const { return cupsGetOption(name, count, list); }
};

// The marked choice of every option in the PPD's fax group.
void faxOptionsOf(ppd_file_t *ppd, std::map<std::string, std::string> &out) {
    for (int g = 0; g < ppd->num_groups; ++g) {
        ppd_group_t *group = &ppd->groups[g];
        if (std::string_view(group->name) != kFaxOptionGroup) continue;
        for (int i = 0; i < group->num_options; ++i)
            if (ppd_choice_t *marked = ppdFindMarkedChoice(ppd, group->options[i].keyword))
                out[group->options[i].keyword] = marked->choice;
    }
}

}  // namespace

std::vector<std::string> encodePrintSettings(const std::map<std::string, std::string> &entries) {
    nlohmann::json object(entries);
    std::string encoded = base64url(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict));
    std::vector<std::string> pieces;
    for (size_t i = 0; i < encoded.size(); i += kPieceLength) pieces.push_back(encoded.substr(i, kPieceLength));
    if (pieces.empty()) pieces.emplace_back();
    return pieces;
}

std::optional<std::map<std::string, std::string>> decodePrintSettings(std::string_view value, std::string *error) {
    if (value.size() > kMaxValueLength) return fail(error, "the print settings option is too long"), std::nullopt;
    std::string joined;
    joined.reserve(value.size());
    for (char c : value)
        if (c != ',') joined += c;
    auto bytes = unbase64url(joined);
    if (!bytes) return fail(error, "the print settings option is not in its encoded form"), std::nullopt;
    auto j = nlohmann::json::parse(*bytes, nullptr, false);
    if (!j.is_object()) return fail(error, "the print settings option holds no settings"), std::nullopt;
    std::map<std::string, std::string> entries;
    for (auto it = j.begin(); it != j.end(); ++it) {
        // The name is quoted with its control characters escaped: the reason becomes the
        // backend's ERROR: line, and the scheduler takes every line it reads as a status line.
        if (!it->is_string())
            return fail(error, "the print setting " + nlohmann::json(it.key()).dump(-1, ' ', true) + " is not text"),
                   std::nullopt;
        entries[it.key()] = it->get<std::string>();
    }
    return entries;
}

std::optional<FaxJobOptions> parseFaxJobOptions(const char *text, ppd_file_t *ppd, std::string *error) {
    Options options;
    options.count = cupsParseOptions(text ? text : "", 0, &options.list);
    const char *value = options.get(kPrintSettingsOption);
    if (!value) return fail(error, "the job carries no fax entries (was it printed through the fax dialog?)"), std::nullopt;
    auto entries = decodePrintSettings(value, error);
    if (!entries) return std::nullopt;
    auto entry = [&](const std::string &name) -> const std::string * {
        auto it = entries->find(kPrintSettingsPrefix + name);
        return it == entries->end() ? nullptr : &it->second;
    };

    FaxJobOptions result;
    pelmora::FaxJob &job = result.job;
    if (const std::string *p = entry("DFaxPassword"); p && !p->empty()) result.obscuredPassword = *p;
    const std::string *delayed = entry("DFaxDelayedPrint");
    job.delayedSend = delayed && *delayed == "1";
    if (job.delayedSend) {
        const std::string *time = entry("DFaxDelayedTime");
        if (!time) return fail(error, "the job is delayed but gives no time"), std::nullopt;
        job.delayedTime = *time;
    }
    if (const std::string *n = entry("DFaxDestinationNumber")) {
        auto recipients = count(*n);
        if (!recipients) return fail(error, "the number of recipients is not a number"), std::nullopt;
        // More than the device takes is still read up to one past the limit, so that the
        // refusal names the real problem rather than a missing entry.
        for (size_t i = 1; i <= *recipients && i <= pelmora::kMaxFaxRecipients + 1; ++i) {
            const std::string *name = entry("DFaxDestinationName" + std::to_string(i));
            const std::string *number = entry("DFaxDestinationPhoneNumber" + std::to_string(i));
            if (!name || !number) return fail(error, "recipient " + std::to_string(i) + " is missing"), std::nullopt;
            job.recipients.push_back({*name, *number});
        }
    }
    if (const std::string *sender = entry("DFaxCoverSenderName")) job.senderName = *sender;

    if (ppd) {
        ppdMarkDefaults(ppd);
        cupsMarkOptions(ppd, options.count, options.list);
        faxOptionsOf(ppd, job.options);
    } else {
        for (int i = 0; i < options.count; ++i)
            if (std::string_view(options.list[i].name).rfind("ZVFax", 0) == 0)
                job.options[options.list[i].name] = options.list[i].value;
    }
    return result;
}

}  // namespace vdz::backend
