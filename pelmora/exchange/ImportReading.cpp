/*
 * Sorts what an import file offers into storable and refused entries. offer runs the record checks
 * and files the entry under entries or invalid, with refusalReason putting the failed Status into
 * words; passOver files contacts without a fax number. nameWithLabel stands apart and shortens a
 * name so that its label still fits.
 */
#include "pelmora/exchange/ImportReading.h"

#include "pelmora/core/Utf16Field.h"

namespace pelmora::exchange {

void ImportReading::offer(Entry &&entry, size_t line) {
    entry.origin = "line " + std::to_string(line);
    Status s = checkPerson(entry.person);
    // The first failure ends the checks, so one bad group name refuses the whole entry.
    for (size_t i = 0; s.ok() && i < entry.groups.size(); ++i) {
        Group probe;
        probe.name = entry.groups[i];
        s = checkGroup(probe, PELM_MYFAX_GROUP_MAX_MEMBERS);
    }
    if (!s.ok()) {
        invalid.push_back({line, entry.person.name, refusalReason(s)});
        return;
    }
    entry.checked = true;
    entries.push_back(std::move(entry));
}

void ImportReading::passOver(size_t line, std::string name) {
    withoutFax.push_back({line, std::move(name), "no fax number"});
}

std::string refusalReason(const Status &status) {
    switch (status.code) {
    case PELM_ERR_TEXT_TOO_LONG: return "too long for its field: " + status.message;
    case PELM_ERR_INVALID_TEXT: return "not valid text: " + status.message;
    case PELM_ERR_NO_NAME: return "no name";
    case PELM_ERR_NO_FAX_NUMBER: return "no fax number";
    default: return status.message;
    }
}

std::string nameWithLabel(const std::string &name, const std::string &label) {
    const std::string suffix = " (" + label + ")";
    std::string whole = name + suffix;
    // Where the label alone overfills the field, shortening the name cannot help, so the whole
    // comes back too long.
    if (fitsField(whole, PELM_NAME_FIELD_SIZE) || !fitsField(suffix + "…", PELM_NAME_FIELD_SIZE)) return whole;
    std::string base = name;
    while (!base.empty() && !fitsField(base + "…" + suffix, PELM_NAME_FIELD_SIZE)) {
        // Drop one whole character: its continuation bytes, then its lead byte.
        while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) base.pop_back();
        // For a trailing "é", bytes C3 A9, the loop above drops A9 and this line C3.
        if (!base.empty()) base.pop_back();
    }
    while (!base.empty() && base.back() == ' ') base.pop_back();
    return base + "…" + suffix;
}

}  // namespace pelmora::exchange
