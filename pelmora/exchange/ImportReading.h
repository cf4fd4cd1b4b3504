#pragma once
// What an import file offers an address book, sorted out before anything is written: the
// entries that can be stored, the ones that cannot (and why), and the contacts that have
// nothing to fax to. Both the tool and the editor show this before they import.
#include <cstddef>
#include <string>
#include <vector>

#include "pelmora/core/AddressBookFile.h"
#include "pelmora/core/Entries.h"

namespace pelmora::exchange {

using Entry = AddressBookFile::ImportEntry;

struct Refusal {
    size_t line = 0;   // where the entry starts in the file
    std::string name;  // as the file gives it, for the user to find it
    std::string why;
};

struct ImportReading {
    std::vector<Entry> entries;       // storable, in file order; origin is "line N"
    std::vector<Refusal> invalid;     // an import stops on these unless told to skip them
    std::vector<Refusal> withoutFax;  // contacts without a fax number, always passed over
    std::vector<Refusal> existing;    // entries whose name and fax number the book has
    std::string description;          // what the file was read as, e.g. "CSV, \";\", Windows-1252"

    // Files the entry as storable or invalid, by the rules of the records.
    void offer(Entry &&entry, size_t line);
    void passOver(size_t line, std::string name);
};

// The texts that an entry's record field cannot take, as the user should hear it.
std::string refusalReason(const Status &status);

// The name with " (label)" added, shortened with "…" where the whole would not fit the name
// field: the label is what tells several numbers of one contact apart.
std::string nameWithLabel(const std::string &name, const std::string &label);

}  // namespace pelmora::exchange
