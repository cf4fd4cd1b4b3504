/*
 * Decides whether a person or a group can be stored, before it is put into fixed-size records.
 * Both checks return the first problem found as a status with a message for the user, and both
 * measure texts through checkText(). They change nothing and look only at the entry itself, not at
 * the rest of the address book.
 */
#include "pelmora/core/Entries.h"

#include "pelmora/core/Utf16Field.h"

namespace pelmora {
namespace {

// `fieldSize` is in bytes, two for each UTF-16 unit, and one unit is kept for the terminator: a
// field of 64 bytes has 32 units and takes a text of 31.
Status checkText(const std::string &text, size_t fieldSize, const char *what) {
    auto units = utf16Units(text);
    if (!units) return Status::failure(PELM_ERR_INVALID_TEXT, std::string(what) + " is not valid UTF-8 text");
    if (*units + 1 > fieldSize / 2)
        return Status::failure(PELM_ERR_TEXT_TOO_LONG, std::string(what) + " is longer than " +
                                                           std::to_string(fieldSize / 2 - 1) + " characters");
    return Status::success();
}

}  // namespace

Status checkPerson(const Person &person) {
    if (person.name.empty()) return Status::failure(PELM_ERR_NO_NAME, "the name is empty");
    if (person.fax.empty()) return Status::failure(PELM_ERR_NO_FAX_NUMBER, "the fax number is empty");
    // Readers of the address book tell a group from a person by this fax number; a person
    // stored with it would be shown as a group that has no members and can never be sent to.
    if (person.fax == kGroupFaxNumber)
        return Status::failure(PELM_ERR_RESERVED_FAX_NUMBER,
                               std::string("the fax number \"") + kGroupFaxNumber + "\" marks a group and cannot be a person's");
    // Holds a reference, so the person's texts are measured without being copied.
    struct Field {
        const std::string &text;
        size_t size;
        const char *what;
    };
    const Field fields[] = {{person.name, PELM_NAME_FIELD_SIZE, "the name"},
                            {person.fax, PELM_FAX_FIELD_SIZE, "the fax number"},
                            {person.company, PELM_COMPANY_FIELD_SIZE, "the company"},
                            {person.note, PELM_NOTE_FIELD_SIZE, "the note"}};
    // The order of the table decides which problem is reported first. Company and note may be
    // empty.
    for (const Field &f : fields)
        if (auto s = checkText(f.text, f.size, f.what); !s.ok()) return s;
    return Status::success();
}

Status checkGroup(const Group &group, size_t maxMembers) {
    if (group.name.empty()) return Status::failure(PELM_ERR_NO_NAME, "the group name is empty");
    if (auto s = checkText(group.name, PELM_NAME_FIELD_SIZE, "the group name"); !s.ok()) return s;
    // A group without members passes. Whether the ids belong to persons is not looked up here.
    if (group.members.size() > maxMembers)
        return Status::failure(PELM_ERR_FULL, "a group holds at most " + std::to_string(maxMembers) + " members");
    for (uint16_t id : group.members)
        if (id == 0) return Status::failure(PELM_ERR_INVALID_ARGUMENT, "a member id is 0");
    return Status::success();
}

}  // namespace pelmora
