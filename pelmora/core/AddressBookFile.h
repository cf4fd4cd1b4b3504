#pragma once
// An address book file: an SQLite database with a versioned schema. Every change is one
// transaction, so a writer that dies at any point leaves each change wholly in the file or
// not at all, and writers in several processes queue on the file's lock instead of losing
// each other's entries.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/core/Entries.h"
#include "pelmora/core/Status.h"

struct sqlite3;

namespace pelmora {

// One person as the file holds it, while it is being read; the texts are the file's and stay
// valid only during the call that hands them over.
struct PersonRow {
    uint16_t id;
    std::string_view name, fax, company, note;
    int64_t written;
};

// Takes the entries of a read, persons first (by entry id), then groups (by group id). A
// failure it answers ends the read with that failure.
class ReadSink {
public:
    virtual ~ReadSink() = default;
    // How many persons and groups are coming, before the first of them.
    virtual void expect(size_t /*persons*/, size_t /*groups*/) {}
    // The most bytes the texts of all persons can take: the file holds them all.
    virtual void expectTextBytes(size_t /*bytes*/) {}
    virtual Status person(const PersonRow &row) = 0;
    // After the last person, before the first group.
    virtual Status endOfPersons() { return Status::success(); }
    virtual Status group(uint16_t id, std::string_view name, const std::vector<uint16_t> &members) = 0;
};

// Whether the texts of a row fit their record fields; a failure names the entry and calls the
// file a damaged one. Sinks that keep texts check them with these.
Status checkFits(const PersonRow &row);
Status checkGroupFits(uint16_t id, std::string_view name);

class AddressBookFile {
public:
    enum class Mode { Read, Write };

    // The schema version this library writes; files of a newer one are refused.
    static constexpr int kSchemaVersion = 1;
    // "PELM", in the database header, so that other SQLite files are told apart.
    static constexpr int32_t kApplicationId = 0x50454C4D;
    // How long a change waits for another writer before it gives up with PELM_ERR_BUSY.
    static constexpr int kBusyTimeoutMs = 15000;

    ~AddressBookFile();
    AddressBookFile(const AddressBookFile &) = delete;
    AddressBookFile &operator=(const AddressBookFile &) = delete;

    // Makes a new, empty address book at `path`. The file appears complete or not at all, and
    // nothing that already exists there (a file, a symbolic link) is opened or replaced.
    static Status create(const std::string &path);
    // Opens an existing address book; anything else at `path` gives a failure, never a crash.
    static Status open(const std::string &path, Mode mode, std::unique_ptr<AddressBookFile> &file);

    // Persons by entry id and groups by group id, as one consistent view. Texts that do not
    // fit their record fields make the file a damaged one.
    Status read(AddressBook &book);
    // The same view, streamed; the sink checks the texts.
    Status read(ReadSink &sink);

    // Stores the persons under fresh entry ids, all or none. PELM_ERR_EXISTS when one has the
    // name and fax number of a person in the file or of another one of `persons`.
    Status addPersons(const std::vector<Person> &persons, std::vector<uint16_t> *ids = nullptr);

    // A new group of existing persons; the name must not be taken by another group.
    Status addGroup(const Group &group, uint16_t *id = nullptr);
    // Replaces the texts of the person `person.id`, which keeps its id and its groups; the
    // name and fax number must not be another person's.
    Status updatePerson(const Person &person);
    // Replaces the name and members of the group `group.id`, as addGroup checks them.
    Status updateGroup(const Group &group);
    // Removing a person takes it out of every group.
    Status removePerson(uint16_t id);
    Status removeGroup(uint16_t id);

    struct ImportEntry {
        Person person;
        std::vector<std::string> groups;  // names; a missing group is made
        std::string origin;               // where it came from ("line 12"), for messages
        // Set where the person and its group names passed the rules of the records as they
        // stand (ImportReading::offer does), so that import() need not check them again.
        bool checked = false;
    };
    struct ImportSummary {
        size_t added = 0, skipped = 0, groupsMade = 0;
    };
    // Stores a whole import in one transaction: nothing changes when any entry fails. With
    // `skipExisting`, an entry whose name and fax number are already there is not added again
    // (it still joins its groups); without it the import fails with PELM_ERR_EXISTS.
    Status import(const std::vector<ImportEntry> &entries, bool skipExisting, ImportSummary *summary);

private:
    explicit AddressBookFile(sqlite3 *db, std::string path) : db_(db), path_(std::move(path)) {}
    Status checkFormat();

    sqlite3 *db_;
    std::string path_;
};

}  // namespace pelmora
