#pragma once
// Persons and groups to and from the byte records of the interface.
#include <cstdint>

#include "pelmora/core/Entries.h"

namespace pelmora {

// Each encoder fills the whole record (PELM_*_SIZE bytes) and answers PELM_OK, or a code when
// a text does not fit its field or a group has more members than the record holds.
int32_t encodeMyFax(const Person &person, uint8_t *record);
int32_t encodeMyFaxGroup(const Group &group, uint8_t *record);
int32_t encodeFax(const Person &person, uint8_t *record);
int32_t encodeFaxGroup(const Group &group, uint8_t *record);

// A MyFax record given to the library: name, fax number, company, note and time written.
int32_t decodeMyFax(const uint8_t *record, Person &person);

}  // namespace pelmora
