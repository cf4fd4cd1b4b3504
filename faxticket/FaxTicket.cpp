/*
 * Turns a fax ticket into prefixed text entries and back, and packs such entries into the pieces
 * of one job option and back. Going out, entriesOf makes the entries, withoutPassword strips the
 * password, and encodeOption writes JSON, encodes it and cuts it up; coming in, decodeOption
 * undoes that and readTicket picks out the fields. encodeOption packs whatever it is given, so the
 * password must be taken out before it is called. The two reading functions answer bad input with
 * an empty optional and a reason, and nothing is kept between calls.
 */
#include "faxticket/FaxTicket.h"

#include <nlohmann/json.hpp>

namespace vdz::faxticket {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Far above 30 recipients with the longest texts the library's records hold.
constexpr size_t kMaxValueLength = 1u << 20;

// Three bytes become four digits. No "=" padding is written, so one byte left over gives two
// digits and two give three: "M" (77) gives 19 and 16, "TQ".
std::string base64url(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Going through unsigned char keeps a byte above 127 from being sign-extended over its
    // neighbours in v.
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
    // A single digit left over holds six bits, too few for a byte, so no encoded text has this
    // length.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (char c : text) {
        int d = digitOf(c);
        if (d < 0) return std::nullopt;
        // At most 12 bits are still unread here, so cutting v to 24 loses nothing.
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

template <class T>
std::optional<T> fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return std::nullopt;
}

// A count as the dialog writes it: decimal digits, no sign.
std::optional<size_t> count(const std::string &text) {
    // Six digits at most, so stoul cannot run out of range and throw.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<size_t>(std::stoul(text));
}

}  // namespace

std::string recipientName(size_t index) { return "DFaxDestinationName" + std::to_string(index); }
std::string recipientNumber(size_t index) { return "DFaxDestinationPhoneNumber" + std::to_string(index); }
std::string key(std::string_view name) { return kEntryPrefix + std::string(name); }

std::optional<Ticket> readTicket(const Entries &entries, std::string *error) {
    // Null means the entry is missing, which differs from one that is there with empty text.
    auto entry = [&](const std::string &name) -> const std::string * {
        auto it = entries.find(key(name));
        return it == entries.end() ? nullptr : &it->second;
    };
    Ticket t;
    const std::string *delayed = entry(kDelayedPrint);
    // Just the exact text "1" delays the fax; otherwise a time among the entries is ignored.
    t.delayedSend = delayed && *delayed == "1";
    if (t.delayedSend) {
        const std::string *time = entry(kDelayedTime);
        if (!time) return fail<Ticket>(error, "the job is delayed but gives no time");
        t.delayedTime = *time;
    }
    if (const std::string *n = entry(kRecipientCount)) {
        auto recipients = count(*n);
        if (!recipients) return fail<Ticket>(error, "the number of recipients is not a number");
        // With a count of 2, recipients 1 and 2 must each have both entries, though either may be
        // empty; higher numbers are ignored.
        for (size_t i = 1; i <= *recipients && i <= kMaxRecipients + 1; ++i) {
            const std::string *name = entry(recipientName(i));
            const std::string *number = entry(recipientNumber(i));
            if (!name || !number) return fail<Ticket>(error, "recipient " + std::to_string(i) + " is missing");
            t.recipients.push_back({*name, *number});
        }
    }
    if (const std::string *sender = entry(kSenderName)) t.senderName = *sender;
    return t;
}

// Leaves out what readTicket takes as absent: no recipients means no count entry, and the time of
// a ticket that is not delayed is dropped.
Entries entriesOf(const Ticket &t) {
    Entries e;
    e[key(kDelayedPrint)] = t.delayedSend ? "1" : "0";
    if (t.delayedSend) e[key(kDelayedTime)] = t.delayedTime;
    if (!t.recipients.empty()) {
        e[key(kRecipientCount)] = std::to_string(t.recipients.size());
        for (size_t i = 0; i < t.recipients.size(); ++i) {
            e[key(recipientName(i + 1))] = t.recipients[i].name;
            e[key(recipientNumber(i + 1))] = t.recipients[i].number;
        }
    }
    if (t.senderName) e[key(kSenderName)] = *t.senderName;
    return e;
}

Entries withoutPassword(Entries entries) {
    entries.erase(key(kPassword));
    return entries;
}

std::vector<std::string> encodeOption(const Entries &entries) {
    nlohmann::json object(entries);
    // Strict handling makes dump throw on text that is not valid UTF-8, and the exception reaches
    // the caller. No entries still encode, as {} and so "e30".
    std::string encoded = base64url(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict));
    std::vector<std::string> pieces;
    for (size_t i = 0; i < encoded.size(); i += kPieceLength) pieces.push_back(encoded.substr(i, kPieceLength));
    if (pieces.empty()) pieces.emplace_back();
    return pieces;
}

std::optional<Entries> decodeOption(std::string_view value, std::string *error) {
    if (value.size() > kMaxValueLength) return fail<Entries>(error, "the print settings option is too long");
    std::string joined;
    joined.reserve(value.size());
    // The cuts ignore the groups of four digits, so the pieces must be joined before decoding. A
    // comma is no digit of the alphabet, so none of the data is lost.
    for (char c : value)
        if (c != ',') joined += c;
    auto bytes = unbase64url(joined);
    if (!bytes) return fail<Entries>(error, "the print settings option is not in its encoded form");
    // With exceptions off, bad JSON gives a discarded value, which the object check below refuses
    // too.
    auto j = nlohmann::json::parse(*bytes, nullptr, false);
    if (!j.is_object()) return fail<Entries>(error, "the print settings option holds no settings");
    Entries entries;
    for (auto it = j.begin(); it != j.end(); ++it) {
        // The name is quoted with its control characters escaped: the reason becomes the
        // backend's ERROR: line, and the scheduler takes every line it reads as a status line.
        if (!it->is_string())
            return fail<Entries>(error, "the print setting " + nlohmann::json(it.key()).dump(-1, ' ', true) + " is not text");
        entries[it.key()] = it->get<std::string>();
    }
    return entries;
}

}  // namespace vdz::faxticket
