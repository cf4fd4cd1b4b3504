#pragma once
// vCard 2.1, 3.0 (RFC 2426) and 4.0 (RFC 6350) as phones and mail programs write them: FN (or
// N, or ORG for a company's card) is the name, each TEL that is a fax number (by its TYPE in
// any of the versions' spellings, or by the label of its property group) is one entry, ORG the
// company, NOTE the note, CATEGORIES the groups the entry belongs to. 2.1's quoted-printable
// and CHARSET= are undone. Everything else in a card is passed over.
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/core/Status.h"
#include "pelmora/exchange/ImportReading.h"
#include "pelmora/exchange/TextDecoding.h"

namespace pelmora::exchange {

// Reads every card. Fails, naming the line, only on what is no vCard file at all (a card
// left open or begun inside another, a line that is no property, text outside the cards);
// a card that cannot be stored is listed in `reading.invalid` with its reason. `encoding`
// is the one of values without CHARSET= (Detect: UTF-8 where the bytes are, else
// Windows-1252).
Status readVCards(std::string_view bytes, Encoding encoding, ImportReading &reading);

// One card per entry in version 2.1, 3.0 or 4.0 (21, 3, 4), lines ended by CRLF and folded
// at 75 octets; 2.1 gives text that is not plain ASCII as quoted-printable UTF-8.
std::string writeVCards(const std::vector<Entry> &entries, int version);

}  // namespace pelmora::exchange
