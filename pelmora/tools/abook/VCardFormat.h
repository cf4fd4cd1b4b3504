#pragma once
// vCard 3.0 (RFC 2426) and 4.0 (RFC 6350) as an address book exchanges them: FN (or N) is the
// name, each TEL whose TYPE includes "fax" is one fax entry, ORG the company, NOTE the note,
// CATEGORIES the groups the entry belongs to. Everything else in a card is passed over.
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/core/AddressBookFile.h"
#include "pelmora/core/Status.h"

namespace pelmora::abook {

struct VCardImport {
    std::vector<AddressBookFile::ImportEntry> entries;  // one per fax number of a card
    size_t cardsWithoutFax = 0;                         // cards passed over: nothing to fax to
};

// Reads every card of the text. Fails, naming the line, on anything that is not a vCard 3.0 or
// 4.0 (another version, a card left open, a card without a name, text that is not UTF-8).
Status parseVCards(std::string_view text, VCardImport &result);

// One card per entry, in the given version (3 or 4), lines ended by CRLF and folded at 75
// octets.
std::string writeVCards(const std::vector<AddressBookFile::ImportEntry> &entries, int version);

}  // namespace pelmora::abook
