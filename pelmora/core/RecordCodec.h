#pragma once
// Persons and groups to and from the byte records of the interface.
#include <cstdint>
#include <string_view>

#include "pelmora/core/Entries.h"

namespace pelmora {

// Each encoder fills the whole record (PELM_*_SIZE bytes) and answers PELM_OK, or a code when
// a text does not fit its field or a group has more members than the record holds.
int32_t encodeMyFax(const Person &person, uint8_t *record);
// The same from texts held elsewhere; `record` must be all zero already.
int32_t encodeMyFaxInto(uint16_t id, std::string_view name, std::string_view fax, std::string_view company,
                        std::string_view note, int64_t written, uint8_t *record);
int32_t encodeMyFaxGroup(const Group &group, uint8_t *record);
int32_t encodeFax(const Person &person, uint8_t *record);
int32_t encodeFaxGroup(const Group &group, uint8_t *record);

// A MyFax record given to the library: name, fax number, company, note and time written.
int32_t decodeMyFax(const uint8_t *record, Person &person);

}  // namespace pelmora
