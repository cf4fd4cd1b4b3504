#pragma once
// The fax ticket: what the fax dialog writes into a job's print settings and what the backend
// reads from the job. Both ends take the entry names, the recipient type and the job option's
// encoding from here, so that the two sides cannot drift apart.
//
// The entries (recipients, delay, sender name) may hold any text, and the scheduler rewrites
// option values it hands on (quotes, commas, values that start with "{", white space), so they
// travel as one job option in a form it leaves alone: the entries as a JSON object,
// Base64url-encoded, in pieces that each fit an IPP name value, joined by commas.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/core/FaxJob.h"

namespace vdz::faxticket {

// The job option that carries the entries.
inline constexpr const char *kOptionName = "vuruzodoz-print-settings";
// Every entry's key begins with this.
inline constexpr const char *kEntryPrefix = "com.brenlo.dvk.print.printsettings.";
inline constexpr size_t kPieceLength = 200;

// The entry names, without the prefix.
inline constexpr const char *kPassword = "DFaxPassword";  // obscured; never sent in the option
inline constexpr const char *kDelayedPrint = "DFaxDelayedPrint";
inline constexpr const char *kDelayedTime = "DFaxDelayedTime";
inline constexpr const char *kRecipientCount = "DFaxDestinationNumber";
inline constexpr const char *kSenderName = "DFaxCoverSenderName";
std::string recipientName(size_t index);    // DFaxDestinationName1 ... (counted from 1)
std::string recipientNumber(size_t index);  // DFaxDestinationPhoneNumber1 ...

// The full key of an entry: the prefix and the name.
std::string key(std::string_view name);

// One recipient, as the dialog lists it and the device stores it.
using Recipient = pelmora::FaxRecipient;
inline constexpr size_t kMaxRecipients = pelmora::kMaxFaxRecipients;

// Key (with prefix) to value.
using Entries = std::map<std::string, std::string>;

// What the entries say about the fax.
struct Ticket {
    std::vector<Recipient> recipients;
    bool delayedSend = false;
    std::string delayedTime;  // "HH:MM"; only when delayed
    std::optional<std::string> senderName;
    bool operator==(const Ticket &) const = default;
};

// The ticket out of the entries; nothing, with a one-line reason, when they contradict
// themselves. A count above the limit is read to one past it, so that the refusal further
// down names the real problem rather than a missing entry.
std::optional<Ticket> readTicket(const Entries &entries, std::string *error);
// The entries that say the ticket (no password among them).
Entries entriesOf(const Ticket &ticket);
// The entries as they may travel in the job option: without the password.
Entries withoutPassword(Entries entries);

// The pieces of the option's value for these entries.
std::vector<std::string> encodeOption(const Entries &entries);
// The entries back from the option's value as the scheduler hands it on (pieces joined by
// commas); nothing, with a one-line reason, when it is not a value encodeOption made.
std::optional<Entries> decodeOption(std::string_view value, std::string *error);

}  // namespace vdz::faxticket
