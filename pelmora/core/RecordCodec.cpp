/*
 * Writes persons and groups into fixed-size byte records and reads a MyFax record back. Each field
 * sits at a fixed offset, and the compile-time checks tie those offsets to the public record
 * structs. Encoders clear the record before filling it, except the one taking separate texts,
 * which relies on its caller for that. The first field that fails ends the work, and its code is
 * returned.
 */
#include "pelmora/core/RecordCodec.h"

#include <cstddef>
#include <cstring>

#include "pelmora/Pelmora.h"
#include "pelmora/core/Utf16Field.h"

namespace pelmora {
namespace {

// Byte offsets within a record; the id takes bytes 0 and 1, so the name starts at 2.
constexpr size_t kName = 2, kFax = 68, kCompany = 170, kNote = 300, kWritten = 816;

int32_t putNameAndFax(const Person &person, uint8_t *record) {
    if (int32_t rc = putField(record + kName, PELM_NAME_FIELD_SIZE, person.name)) return rc;
    return putField(record + kFax, PELM_FAX_FIELD_SIZE, person.fax);
}

// Both kinds of group share this layout and differ only in size, place of the count and member
// limit.
int32_t encodeGroup(const Group &group, uint8_t *record, size_t size, size_t countAt, size_t maxMembers) {
    std::memset(record, 0, size);
    // Checked before any member is written, which keeps the loop below inside the record.
    if (group.members.size() > maxMembers) return PELM_ERR_FULL;
    putU16(record, group.id);
    if (int32_t rc = putField(record + kName, PELM_NAME_FIELD_SIZE, group.name)) return rc;
    putU16(record + countAt, static_cast<uint16_t>(group.members.size()));
    // The members follow the two-byte count: with the count at 80, member 0 goes to 82 and member
    // 1 to 84.
    for (size_t i = 0; i < group.members.size(); ++i) putU16(record + countAt + 2 + 2 * i, group.members[i]);
    return PELM_OK;
}

}  // namespace

// Changing a public struct without the offsets here, or the other way round, stops the build.
static_assert(sizeof(PELMMyFaxRecord) == PELM_MYFAX_ENTRY_SIZE && offsetof(PELMMyFaxRecord, timeWritten) == kWritten);
static_assert(offsetof(PELMMyFaxRecord, company) == kCompany && offsetof(PELMMyFaxRecord, note) == kNote);
static_assert(sizeof(PELMMyFaxGroupRecord) == PELM_MYFAX_GROUP_SIZE && offsetof(PELMMyFaxGroupRecord, memberCount) == 80);
static_assert(sizeof(PELMFaxRecord) == PELM_FAX_ENTRY_SIZE && offsetof(PELMFaxRecord, faxNumber) == kFax);
static_assert(sizeof(PELMFaxGroupRecord) == PELM_FAX_GROUP_SIZE && offsetof(PELMFaxGroupRecord, memberCount) == 68);
// 82 is the count's offset 80 plus its own two bytes; the rest holds two bytes per member.
static_assert(PELM_MYFAX_GROUP_MAX_MEMBERS == (PELM_MYFAX_GROUP_SIZE - 82) / 2);
static_assert(PELM_FAX_GROUP_MAX_MEMBERS == (PELM_FAX_GROUP_SIZE - 70) / 2);

int32_t encodeMyFaxInto(uint16_t id, std::string_view name, std::string_view fax, std::string_view company,
                        std::string_view note, int64_t written, uint8_t *record) {
    putU16(record, id);
    int32_t rc = putField(record + kName, PELM_NAME_FIELD_SIZE, name);
    if (!rc) rc = putField(record + kFax, PELM_FAX_FIELD_SIZE, fax);
    if (!rc) rc = putField(record + kCompany, PELM_COMPANY_FIELD_SIZE, company);
    if (!rc) rc = putField(record + kNote, PELM_NOTE_FIELD_SIZE, note);
    // A text that fails may come after others already written, so the whole record is cleared and
    // no half-filled one is left.
    if (rc) {
        std::memset(record, 0, PELM_MYFAX_ENTRY_SIZE);
        return rc;
    }
    putI64(record + kWritten, written);
    return PELM_OK;
}

int32_t encodeMyFax(const Person &person, uint8_t *record) {
    std::memset(record, 0, PELM_MYFAX_ENTRY_SIZE);
    return encodeMyFaxInto(person.id, person.name, person.fax, person.company, person.note, person.written, record);
}

// Holds just id, name and fax number; as with MyFax records, a failure leaves the record all zero.
int32_t encodeFax(const Person &person, uint8_t *record) {
    std::memset(record, 0, PELM_FAX_ENTRY_SIZE);
    putU16(record, person.id);
    int32_t rc = putNameAndFax(person, record);
    if (rc) std::memset(record, 0, PELM_FAX_ENTRY_SIZE);
    return rc;
}

int32_t encodeMyFaxGroup(const Group &group, uint8_t *record) {
    return encodeGroup(group, record, PELM_MYFAX_GROUP_SIZE, 80, PELM_MYFAX_GROUP_MAX_MEMBERS);
}

int32_t encodeFaxGroup(const Group &group, uint8_t *record) {
    return encodeGroup(group, record, PELM_FAX_GROUP_SIZE, 68, PELM_FAX_GROUP_MAX_MEMBERS);
}

int32_t decodeMyFax(const uint8_t *record, Person &person) {
    // Drops whatever the caller's person held. The id in the record is not read, so it stays at
    // its default.
    person = Person{};
    struct Field {
        size_t at, size;
        std::string &text;
    };
    const Field fields[] = {{kName, PELM_NAME_FIELD_SIZE, person.name},
                            {kFax, PELM_FAX_FIELD_SIZE, person.fax},
                            {kCompany, PELM_COMPANY_FIELD_SIZE, person.company},
                            {kNote, PELM_NOTE_FIELD_SIZE, person.note}};
    for (const Field &f : fields)
        if (int32_t rc = getField(record + f.at, f.size, f.text)) return rc;
    person.written = getI64(record + kWritten);
    return PELM_OK;
}

}  // namespace pelmora
