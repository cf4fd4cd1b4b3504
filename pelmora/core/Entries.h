#pragma once
// The persons and groups of an address book, as the library holds them between a file or the
// device and the records of the interface.
#include <cstdint>
#include <string>
#include <vector>

#include "pelmora/core/Status.h"

namespace pelmora {

struct Person {
    uint16_t id = 0;  // 0 until a file gives it one
    std::string name, fax, company, note;
    int64_t written = 0;  // POSIX seconds
};

struct Group {
    uint16_t id = 0;
    std::string name;
    std::vector<uint16_t> members;  // entry ids of persons, in order
};

struct AddressBook {
    std::vector<Person> persons;
    std::vector<Group> groups;
};

// The fax number that group rows of the picker carry in place of a number.
inline constexpr const char *kGroupFaxNumber = PELM_GROUP_FAX_NUMBER;

// Whether a person can be stored: a name and a fax number other than kGroupFaxNumber, each
// text within its record field. The message names the offending field.
Status checkPerson(const Person &person);
// Whether a group can be stored with at most `maxMembers` members.
Status checkGroup(const Group &group, size_t maxMembers);

}  // namespace pelmora
