#include "pelmora/core/AddressBookFile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "pelmora/core/AddressIndex.h"
#include "pelmora/core/Utf16Field.h"

namespace pelmora {
namespace {

// No two persons share a name and fax number. An index of its own rather than a rule of the
// table (as in the first books), so that an import can drop it and make it again (see
// AddressBookFile::import).
const char *const kNameFaxIndex = "CREATE UNIQUE INDEX persons_name_fax ON persons (name, fax)";

const char *const kSchema = R"sql(
CREATE TABLE persons (
    id       INTEGER PRIMARY KEY CHECK (id BETWEEN 1 AND 65535),
    name     TEXT NOT NULL CHECK (name <> ''),
    fax      TEXT NOT NULL CHECK (fax <> ''),
    company  TEXT NOT NULL DEFAULT '',
    note     TEXT NOT NULL DEFAULT '',
    written  INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE fax_groups (
    id    INTEGER PRIMARY KEY CHECK (id BETWEEN 1 AND 65535),
    name  TEXT NOT NULL CHECK (name <> '')
);
CREATE TABLE fax_group_members (
    group_id   INTEGER NOT NULL REFERENCES fax_groups (id) ON DELETE CASCADE,
    position   INTEGER NOT NULL,
    person_id  INTEGER NOT NULL REFERENCES persons (id) ON DELETE CASCADE,
    PRIMARY KEY (group_id, position)
) WITHOUT ROWID;
CREATE INDEX fax_group_members_person ON fax_group_members (person_id);
)sql";

// What an SQLite failure means to a caller of the library.
int32_t codeFor(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return PELM_ERR_BUSY;
    case SQLITE_NOMEM: return PELM_ERR_NO_MEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_ERROR:
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_FORMAT: return PELM_ERR_NOT_ADDRESS_BOOK;
    default: return PELM_ERR_FILE;
    }
}

Status sqlFailure(sqlite3 *db, int rc) {
    int32_t code = codeFor(rc);
    std::string what;
    switch (code) {
    case PELM_ERR_BUSY: what = "the file is busy (another program keeps it locked)"; break;
    case PELM_ERR_NO_MEMORY: what = "out of memory"; break;
    case PELM_ERR_NOT_ADDRESS_BOOK: what = "not an address book file, or a damaged one"; break;
    default: what = "cannot read or write the file"; break;
    }
    const char *detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return Status::failure(code, what + " (" + (detail ? detail : "unknown") + ")");
}

Status damaged(const std::string &why) {
    return Status::failure(PELM_ERR_NOT_ADDRESS_BOOK, "not an address book file, or a damaged one (" + why + ")");
}

class Statement {
public:
    Statement(sqlite3 *db, const char *sql) : db_(db) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool prepared() const { return rc_ == SQLITE_OK; }
    int error() const { return rc_; }
    Statement &bind(int i, int64_t v) {
        if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement &bind(int i, const std::string &v) {
        if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        return *this;
    }
    // True for a row; false at the end or on failure (see failed()).
    bool step() {
        if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW) return false;
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return rc_ = SQLITE_ROW, true;
        rc_ = rc == SQLITE_DONE ? SQLITE_OK : rc;
        return false;
    }
    // Runs a statement that answers no rows, then readies it for the next bindings.
    bool run() {
        step();
        bool good = rc_ == SQLITE_OK;
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return good;
    }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        if (rc_ == SQLITE_ROW) rc_ = SQLITE_OK;
    }
    bool failed() const { return rc_ != SQLITE_OK && rc_ != SQLITE_ROW; }
    int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    int type(int col) const { return sqlite3_column_type(stmt_, col); }
    std::string_view view(int col) const {
        auto p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, col));
        return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string_view();
    }
    // The text of a column without the copy SQLite makes to end it with a NUL byte: in a file
    // kept in UTF-8 a text's stored bytes are its UTF-8 already, and a blob gives the same
    // bytes as text would. Only for UTF-8 files (see isUtf8()).
    // The column's value is fetched once and read twice: each column call of its own takes the
    // connection's checks again, and a full book's read makes a quarter of a million of them.
    std::string_view storedText(int col) const {
        sqlite3_value *value = sqlite3_column_value(stmt_, col);
        auto p = static_cast<const char *>(sqlite3_value_blob(value));
        return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(value))) : std::string_view();
    }
    std::string text(int col) const {
        auto p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }
    Status failure() const { return sqlFailure(db_, rc_); }

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
    int rc_;
};

// A transaction that rolls back unless committed. Writers take the write lock at the start
// (IMMEDIATE), so two writers never both read and then race to write.
class Transaction {
public:
    Transaction(sqlite3 *db, bool write) : db_(db) {
        rc_ = sqlite3_exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
    }
    ~Transaction() {
        if (rc_ == SQLITE_OK && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool begun() const { return rc_ == SQLITE_OK; }
    Status beginFailure() const { return sqlFailure(db_, rc_); }
    Status commit() {
        int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return sqlFailure(db_, rc);
        done_ = true;
        return Status::success();
    }

private:
    sqlite3 *db_;
    int rc_;
    bool done_ = false;
};

// Fresh ids for a table: above the highest one while there is room, else the lowest gaps, so
// that a file never runs out of ids while fewer than 65535 rows are in it.
class IdAllocator {
public:
    IdAllocator(sqlite3 *db, const char *table) : db_(db), table_(table) {}

    Status next(uint16_t &id) {
        if (!loaded_) {
            std::string sql = std::string("SELECT coalesce(max(id), 0) FROM ") + table_;
            Statement max(db_, sql.c_str());
            if (!max.step()) return max.failure();
            next_ = first_ = max.integer(0) + 1;
            loaded_ = true;
        }
        if (next_ <= 65535 && !scanning_) {
            id = static_cast<uint16_t>(next_++);
            return Status::success();
        }
        if (!scanning_) {
            scanning_ = true;
            std::string sql = std::string("SELECT id FROM ") + table_;
            Statement all(db_, sql.c_str());
            while (all.step()) used_.insert(all.integer(0));
            if (all.failed()) return all.failure();
            // The ids handed out above the file's highest may not be written yet.
            for (int64_t given = first_; given < next_; ++given) used_.insert(given);
            candidate_ = 1;
        }
        while (candidate_ <= 65535 && used_.count(candidate_)) ++candidate_;
        if (candidate_ > 65535) return Status::failure(PELM_ERR_FULL, "the file holds 65535 entries, no id is left");
        used_.insert(candidate_);
        id = static_cast<uint16_t>(candidate_);
        return Status::success();
    }

private:
    sqlite3 *db_;
    const char *table_;
    bool loaded_ = false, scanning_ = false;
    int64_t first_ = 1, next_ = 1, candidate_ = 1;
    std::set<int64_t> used_;
};

bool validId(int64_t id) { return id >= 1 && id <= 65535; }

// The texts of a full book that fits its records: 65,535 persons of at most 500 units of
// three bytes each.
constexpr int64_t kMostTextBytes = int64_t{65535} * 500 * 3;

// Members of a group: persons of the file, each once.
Status checkMembers(sqlite3 *db, const std::vector<uint16_t> &members) {
    std::set<uint16_t> seen;
    Statement person(db, "SELECT 1 FROM persons WHERE id = ?1");
    for (uint16_t member : members) {
        if (!seen.insert(member).second)
            return Status::failure(PELM_ERR_INVALID_ARGUMENT, "person " + std::to_string(member) + " is named twice");
        person.bind(1, member);
        bool there = person.step();
        if (person.failed()) return person.failure();
        person.reset();
        if (!there) return Status::failure(PELM_ERR_INVALID_ARGUMENT, "there is no person " + std::to_string(member));
    }
    return Status::success();
}

Status insertMembers(sqlite3 *db, uint16_t group, const std::vector<uint16_t> &members) {
    Statement member(db, "INSERT INTO fax_group_members (group_id, position, person_id) VALUES (?1, ?2, ?3)");
    for (size_t i = 0; i < members.size(); ++i) {
        member.bind(1, group).bind(2, static_cast<int64_t>(i + 1)).bind(3, members[i]);
        if (!member.run()) return member.failure();
    }
    return Status::success();
}

}  // namespace

AddressBookFile::~AddressBookFile() { sqlite3_close_v2(db_); }

Status AddressBookFile::open(const std::string &path, Mode mode, std::unique_ptr<AddressBookFile> &file) {
    file.reset();
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return Status::failure(PELM_ERR_FILE, std::string("cannot open the file (") + std::strerror(errno) + ")");
    // A named pipe or a device would block or never end; only regular files are books.
    if (!S_ISREG(st.st_mode)) return Status::failure(PELM_ERR_FILE, "not a regular file");

    sqlite3 *db = nullptr;
    // Read-write even for reading: a reader may have to roll back what a killed writer left.
    // One object is used by one thread at a time, so the connection needs no locks of its own.
    // SQLite falls back to read-only by itself for a write-protected file.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Status s = sqlFailure(db, rc);
        sqlite3_close_v2(db);
        return s;
    }
    std::unique_ptr<AddressBookFile> opened(new AddressBookFile(db, path));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The file may come from anywhere: nothing in its schema may run functions with side
    // effects, and no statement may damage the file's own structure.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    if (Status s = opened->checkFormat(); !s.ok()) return s;
    if (mode == Mode::Write) {
        if (sqlite3_db_readonly(db, "main") == 1) return Status::failure(PELM_ERR_FILE, "the file is write-protected");
        // Writing into a damaged file (a truncated copy, say) could seem to work and bury
        // the damage deeper; a writer looks first.
        Statement check(db, "PRAGMA quick_check(1)");
        if (!check.step()) return check.failed() ? check.failure() : damaged("it cannot be checked");
        if (check.text(0) != "ok") return damaged(check.text(0));
    }
    file = std::move(opened);
    return Status::success();
}

Status AddressBookFile::checkFormat() {
    {
        Statement appId(db_, "PRAGMA application_id");
        if (!appId.step()) return appId.failed() ? appId.failure() : damaged("no header");
        if (appId.integer(0) != kApplicationId) return damaged("it is not a Pelmora address book");
    }
    {
        Statement version(db_, "PRAGMA user_version");
        if (!version.step()) return version.failure();
        int64_t v = version.integer(0);
        if (v > kSchemaVersion)
            return Status::failure(PELM_ERR_NEWER_FORMAT, "the file was written by a newer version (format " +
                                                              std::to_string(v) + ")");
        if (v < 1) return damaged("no format version");
    }
    const char *setup[] = {"PRAGMA foreign_keys = ON", "PRAGMA synchronous = FULL"};
    for (const char *sql : setup) {
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return sqlFailure(db_, rc);
    }
    return Status::success();
}

Status AddressBookFile::create(const std::string &path) {
    auto slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Built under a hidden temporary name next to the target, then linked to the final name:
    // link() never follows or replaces what is there, and a crash leaves no half-made book.
    std::string temp = dir + "/." + base + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return Status::failure(PELM_ERR_FILE, std::string("cannot create the file (") + std::strerror(errno) + ")");
    ::close(fd);
    struct Cleanup {
        std::string path;
        ~Cleanup() {
            ::unlink(path.c_str());
            ::unlink((path + "-journal").c_str());
        }
    } cleanup{temp};

    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> guard(db, sqlite3_close_v2);
    if (rc != SQLITE_OK) return sqlFailure(db, rc);
    // Pages of 16 KiB: a large import writes a quarter as many pages, with fewer levels in each
    // tree, than with SQLite's 4 KiB, and takes a fifth less time; a book of a few entries takes
    // some 80 KiB.
    std::string sql = std::string("PRAGMA page_size = 16384; PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL; "
                                  "BEGIN;") +
                      kSchema + kNameFaxIndex + ";" +
                      "PRAGMA application_id = " + std::to_string(kApplicationId) +
                      "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + "; COMMIT;";
    rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return sqlFailure(db, rc);
    guard.reset();
    int linked = ::link(temp.c_str(), path.c_str());
    if (linked != 0 && (errno == EPERM || errno == EOPNOTSUPP))  // file systems without hard links
        linked = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (linked != 0) {
        if (errno == EEXIST) return Status::failure(PELM_ERR_EXISTS, "a file of that name already exists");
        return Status::failure(PELM_ERR_FILE, std::string("cannot create the file (") + std::strerror(errno) + ")");
    }
    return Status::success();
}

Status AddressBookFile::read(ReadSink &sink) {
    Transaction tx(db_, false);
    if (!tx.begun()) return tx.beginFailure();
    bool utf8 = false;
    {
        // The highest ids bound the counts from above (ids are unique and positive) and cost
        // a step down each tree, where counting would read a whole index.
        Statement count(db_, "SELECT (SELECT max(id) FROM persons), (SELECT max(id) FROM fax_groups), "
                             "(SELECT encoding FROM pragma_encoding), "
                             "(SELECT page_count FROM pragma_page_count) * (SELECT page_size FROM pragma_page_size)");
        if (!count.step()) return count.failure();
        auto bound = [](int64_t highest) { return static_cast<size_t>(std::clamp<int64_t>(highest, 0, UINT16_MAX)); };
        sink.expect(bound(count.integer(0)), bound(count.integer(1)));
        sink.expectTextBytes(static_cast<size_t>(std::clamp<int64_t>(count.integer(3), 0, kMostTextBytes)));
        utf8 = count.view(2) == "UTF-8";
    }
    {
        Statement persons(db_, "SELECT id, name, fax, company, note, written FROM persons ORDER BY id");
        auto text = [&](int col) { return utf8 ? persons.storedText(col) : persons.view(col); };
        while (persons.step()) {
            int64_t id = persons.integer(0);
            if (!validId(id)) return damaged("an entry id out of range");
            PersonRow row{static_cast<uint16_t>(id), text(1), text(2), text(3), text(4), persons.integer(5)};
            if (Status s = sink.person(row); !s.ok()) return s;
        }
        if (persons.failed()) return persons.failure();
    }
    if (Status s = sink.endOfPersons(); !s.ok()) return s;
    std::map<int64_t, std::vector<uint16_t>> members;
    {
        Statement all(db_, "SELECT group_id, person_id FROM fax_group_members ORDER BY group_id, position");
        while (all.step()) {
            int64_t person = all.integer(1);
            if (!validId(person)) return damaged("a group member id out of range");
            auto &list = members[all.integer(0)];
            if (list.size() >= PELM_MYFAX_GROUP_MAX_MEMBERS) return damaged("a group with too many members");
            list.push_back(static_cast<uint16_t>(person));
        }
        if (all.failed()) return all.failure();
    }
    {
        static const std::vector<uint16_t> none;
        Statement groups(db_, "SELECT id, name FROM fax_groups ORDER BY id");
        while (groups.step()) {
            int64_t id = groups.integer(0);
            if (!validId(id)) return damaged("a group id out of range");
            auto it = members.find(id);
            if (Status s = sink.group(static_cast<uint16_t>(id), groups.view(1), it == members.end() ? none : it->second);
                !s.ok())
                return s;
            if (it != members.end()) members.erase(it);
        }
        if (groups.failed()) return groups.failure();
    }
    if (!members.empty()) return damaged("group members without their group");
    return tx.commit();
}

Status checkFits(const PersonRow &r) {
    if (!fitsField(r.name, PELM_NAME_FIELD_SIZE) || !fitsField(r.fax, PELM_FAX_FIELD_SIZE) ||
        !fitsField(r.company, PELM_COMPANY_FIELD_SIZE) || !fitsField(r.note, PELM_NOTE_FIELD_SIZE))
        return damaged("a text of entry " + std::to_string(r.id) + " does not fit its field");
    return Status::success();
}

Status checkGroupFits(uint16_t id, std::string_view name) {
    if (!fitsField(name, PELM_NAME_FIELD_SIZE))
        return damaged("the name of group " + std::to_string(id) + " does not fit its field");
    return Status::success();
}

Status AddressBookFile::read(AddressBook &book) {
    struct Collect : ReadSink {
        AddressBook result;
        Status person(const PersonRow &r) override {
            if (Status s = checkFits(r); !s.ok()) return s;
            result.persons.push_back(Person{r.id, std::string(r.name), std::string(r.fax), std::string(r.company),
                                            std::string(r.note), r.written});
            return Status::success();
        }
        Status group(uint16_t id, std::string_view name, const std::vector<uint16_t> &members) override {
            if (Status s = checkGroupFits(id, name); !s.ok()) return s;
            result.groups.push_back(Group{id, std::string(name), members});
            return Status::success();
        }
    } collect;
    if (Status s = read(collect); !s.ok()) return s;
    book = std::move(collect.result);
    return Status::success();
}

Status AddressBookFile::addPersons(const std::vector<Person> &persons, std::vector<uint16_t> *ids) {
    std::vector<uint16_t> given;
    Transaction tx(db_, true);
    if (!tx.begun()) return tx.beginFailure();
    Statement find(db_, "SELECT id FROM persons WHERE name = ?1 AND fax = ?2");
    Statement insert(db_, "INSERT INTO persons (id, name, fax, company, note, written) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!find.prepared()) return find.failure();
    if (!insert.prepared()) return insert.failure();
    IdAllocator allocator(db_, "persons");
    // A person named twice in one call (the same recipient selected twice) is one address:
    // it is stored once, and both get its id.
    std::map<std::pair<std::string, std::string>, uint16_t> batch;
    for (const Person &p : persons) {
        if (Status s = checkPerson(p); !s.ok()) return s;
        if (auto repeat = batch.find({p.name, p.fax}); repeat != batch.end()) {
            given.push_back(repeat->second);
            continue;
        }
        find.bind(1, p.name).bind(2, p.fax);
        bool there = find.step();
        if (find.failed()) return find.failure();
        find.reset();
        if (there) return Status::failure(PELM_ERR_EXISTS, "the address " + p.name + ", " + p.fax + " already exists");
        uint16_t id = 0;
        if (Status s = allocator.next(id); !s.ok()) return s;
        insert.bind(1, id).bind(2, p.name).bind(3, p.fax).bind(4, p.company).bind(5, p.note).bind(6, p.written);
        if (!insert.run()) return insert.failure();
        batch.emplace(std::make_pair(p.name, p.fax), id);
        given.push_back(id);
    }
    if (Status s = tx.commit(); !s.ok()) return s;
    if (ids) *ids = std::move(given);
    return Status::success();
}

Status AddressBookFile::addGroup(const Group &group, uint16_t *id) {
    if (Status s = checkGroup(group, PELM_MYFAX_GROUP_MAX_MEMBERS); !s.ok()) return s;
    Transaction tx(db_, true);
    if (!tx.begun()) return tx.beginFailure();
    {
        Statement named(db_, "SELECT 1 FROM fax_groups WHERE name = ?1");
        named.bind(1, group.name);
        if (named.step()) return Status::failure(PELM_ERR_EXISTS, "a group named " + group.name + " already exists");
        if (named.failed()) return named.failure();
    }
    if (Status s = checkMembers(db_, group.members); !s.ok()) return s;
    uint16_t gid = 0;
    IdAllocator allocator(db_, "fax_groups");
    if (Status s = allocator.next(gid); !s.ok()) return s;
    Statement insert(db_, "INSERT INTO fax_groups (id, name) VALUES (?1, ?2)");
    insert.bind(1, gid).bind(2, group.name);
    if (!insert.run()) return insert.failure();
    if (Status s = insertMembers(db_, gid, group.members); !s.ok()) return s;
    if (Status s = tx.commit(); !s.ok()) return s;
    if (id) *id = gid;
    return Status::success();
}

namespace {

Status removeRow(sqlite3 *db, const char *sql, uint16_t id, const std::string &missing) {
    Transaction tx(db, true);
    if (!tx.begun()) return tx.beginFailure();
    Statement remove(db, sql);
    remove.bind(1, id);
    if (!remove.run()) return remove.failure();
    if (sqlite3_changes(db) == 0) return Status::failure(PELM_ERR_INVALID_ARGUMENT, missing);
    return tx.commit();
}

}  // namespace

Status AddressBookFile::removePerson(uint16_t id) {
    return removeRow(db_, "DELETE FROM persons WHERE id = ?1", id, "there is no person " + std::to_string(id));
}

Status AddressBookFile::removeGroup(uint16_t id) {
    return removeRow(db_, "DELETE FROM fax_groups WHERE id = ?1", id, "there is no group " + std::to_string(id));
}

namespace {

// A larger page cache for the length of one import: a large import no longer fits the default
// one, and SQLite would then write pages out and read them back before the commit.
class ImportCache {
public:
    explicit ImportCache(sqlite3 *db) : db_(db) {
        Statement size(db, "PRAGMA cache_size");
        if (size.step()) previous_ = size.integer(0);
        sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);  // at most 64 MiB
    }
    ~ImportCache() {
        std::string sql = "PRAGMA cache_size = " + std::to_string(previous_);
        sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }
    ImportCache(const ImportCache &) = delete;
    ImportCache &operator=(const ImportCache &) = delete;

private:
    sqlite3 *db_;
    int64_t previous_ = -2000;
};

// Writes the persons of an import many rows to one statement, which costs SQLite far less
// than a statement per row, and group members after the persons they name.
//
// A full statement leaves the ids out where they are the ones SQLite gives by itself (one above
// the highest, as the ids of an import are while there is room above): SQLite then appends each
// row to the table without first looking whether its id is taken. Whether it gave exactly those
// ids is checked after each such statement.
class ImportWriter {
public:
    explicit ImportWriter(sqlite3 *db)
        : db_(db), rowsPerStatement_(rowsPerStatement(db)), one_(db, rowsSql(1, true).c_str()),
          many_(db, rowsSql(rowsPerStatement_, false).c_str()),
          member_(db, "INSERT INTO fax_group_members (group_id, position, person_id) VALUES (?1, ?2, ?3)") {
        Statement highest(db, "SELECT coalesce(max(id), 0) FROM persons");
        if (highest.step()) appendAt_ = highest.integer(0) + 1;
        else highestFailure_ = highest.failure();
    }

    Status prepared() const {
        if (!highestFailure_.ok()) return highestFailure_;
        for (const Statement *s : {&one_, &many_, &member_})
            if (!s->prepared()) return s->failure();
        return Status::success();
    }
    Status person(uint16_t id, const Person &p) {
        if (!persons_.empty() && id != persons_.back().id + 1)
            if (Status s = flush(); !s.ok()) return s;
        persons_.push_back({id, &p});
        return persons_.size() == rowsPerStatement_ ? flush() : Status::success();
    }
    Status member(uint16_t group, int64_t position, uint16_t person) {
        members_.push_back({group, position, person});
        return Status::success();
    }
    // Everything held back; members only after every person, whom the file's foreign key
    // wants there first. The persons held back have ids one after the other.
    Status flush() {
        if (persons_.size() == rowsPerStatement_ && persons_.front().id == appendAt_) {
            if (!bindRows(many_, persons_.data(), persons_.size(), false).run()) return many_.failure();
            if (sqlite3_last_insert_rowid(db_) != persons_.back().id)
                return Status::failure(PELM_ERR_FILE, "the file gave the imported entries other ids than expected");
        } else {
            for (const Pending &row : persons_)
                if (!bindRows(one_, &row, 1, true).run()) return one_.failure();
        }
        if (!persons_.empty()) appendAt_ = std::max<int64_t>(appendAt_, persons_.back().id + 1);
        persons_.clear();
        for (const PendingMember &m : members_) {
            member_.bind(1, m.group).bind(2, m.position).bind(3, m.person);
            if (!member_.run()) return member_.failure();
        }
        members_.clear();
        return Status::success();
    }

private:
    struct Pending {
        uint16_t id;
        const Person *person;
    };
    struct PendingMember {
        uint16_t group;
        int64_t position;
        uint16_t person;
    };

    // 256 rows, where the library takes that many parameters in one statement (older ones
    // take 999 at most).
    static size_t rowsPerStatement(sqlite3 *db) {
        const int parameters = sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
        return std::clamp<size_t>(static_cast<size_t>(std::max(parameters, 6)) / 6, 1, 256);
    }
    // OR ROLLBACK: a row that breaks a rule ends the whole import, which fails then anyway, so
    // SQLite keeps no journal of each statement's own changes: with ABORT it would copy every
    // page a statement of many rows touches into a temporary file, some 27 MB for 60,000 rows.
    static std::string rowsSql(size_t rows, bool ids) {
        std::string sql = ids ? "INSERT OR ROLLBACK INTO persons (id, name, fax, company, note, written) VALUES "
                              : "INSERT OR ROLLBACK INTO persons (name, fax, company, note, written) VALUES ";
        const char *row = ids ? "(?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?)";
        for (size_t i = 0; i < rows; ++i) (sql += i ? ", " : "") += row;
        return sql;
    }
    static Statement &bindRows(Statement &s, const Pending *rows, size_t count, bool ids) {
        const int columns = ids ? 6 : 5;
        for (size_t i = 0; i < count; ++i) {
            int at = static_cast<int>(i) * columns;
            const Person &p = *rows[i].person;
            if (ids) s.bind(++at, rows[i].id);
            s.bind(at + 1, p.name).bind(at + 2, p.fax).bind(at + 3, p.company).bind(at + 4, p.note).bind(at + 5, p.written);
        }
        return s;
    }

    sqlite3 *db_;
    const size_t rowsPerStatement_;
    Statement one_, many_, member_;
    int64_t appendAt_ = 1;  // the id SQLite gives a row written without one: above the highest
    Status highestFailure_;
    std::vector<Pending> persons_;
    std::vector<PendingMember> members_;
};

}  // namespace

Status AddressBookFile::import(const std::vector<ImportEntry> &entries, bool skipExisting, ImportSummary *summary) {
    ImportSummary done;
    Transaction tx(db_, true);
    if (!tx.begun()) return tx.beginFailure();
    ImportCache cache(db_);
    size_t held = 0;
    {
        Statement count(db_, "SELECT count(*) FROM persons");
        if (!count.step()) return count.failure();
        held = static_cast<size_t>(std::max<int64_t>(0, count.integer(0)));
    }
    // An import larger than the book writes its rows without the index of names and numbers,
    // then makes the index again from all of them, sorted, in one pass: putting each address
    // in its place among the others costs SQLite far more, page splits above all. The index
    // asks nothing during the import, whose addresses are told apart below; and it is made
    // again in the same transaction, so that a failure anywhere leaves the book as it was.
    bool remakeIndex = false;
    if (entries.size() > held) {
        Statement own(db_, "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = 'persons_name_fax' "
                           "AND tbl_name = 'persons'");
        remakeIndex = own.step();
        if (own.failed()) return own.failure();
    }
    if (remakeIndex) {
        if (int rc = sqlite3_exec(db_, "DROP INDEX persons_name_fax", nullptr, nullptr, nullptr); rc != SQLITE_OK)
            return sqlFailure(db_, rc);
    }
    ImportWriter writer(db_);
    if (Status s = writer.prepared(); !s.ok()) return s;
    Statement insertGroup(db_, "INSERT INTO fax_groups (id, name) VALUES (?1, ?2)");
    if (!insertGroup.prepared()) return insertGroup.failure();

    // Every address of the file and of the import so far, read once inside the write lock, so
    // that no entry costs a query to tell whether it is already there.
    AddressIndex addresses(held + entries.size());
    {
        Statement all(db_, "SELECT id, name, fax FROM persons");
        while (all.step()) addresses.keep(all.view(1), all.view(2), static_cast<uint16_t>(all.integer(0)));
        if (all.failed()) return all.failure();
    }

    // The groups of the file by name (the first of a name wins), with their members.
    struct GroupState {
        uint16_t id;
        std::vector<uint16_t> members;
        int64_t lastPosition;
    };
    std::map<std::string, GroupState, std::less<>> groups;
    {
        Statement all(db_, "SELECT g.id, g.name, m.person_id, m.position FROM fax_groups g "
                           "LEFT JOIN fax_group_members m ON m.group_id = g.id ORDER BY g.id, m.position");
        while (all.step()) {
            auto id = static_cast<uint16_t>(all.integer(0));
            std::string name = all.text(1);
            auto it = groups.try_emplace(name, GroupState{id, {}, 0}).first;
            if (it->second.id != id) continue;
            if (all.type(2) != SQLITE_NULL) {
                it->second.members.push_back(static_cast<uint16_t>(all.integer(2)));
                it->second.lastPosition = std::max(it->second.lastPosition, all.integer(3));
            }
        }
        if (all.failed()) return all.failure();
    }
    IdAllocator personIds(db_, "persons"), groupIds(db_, "fax_groups");
    size_t index = 0;
    for (const ImportEntry &entry : entries) {
        ++index;
        const Person &p = entry.person;
        // Only a failure names the entry; a good one builds no message.
        const auto where = [&] {
            return (entry.origin.empty() ? "entry " + std::to_string(index) : entry.origin) + " (" + p.name + "): ";
        };
        if (!entry.checked)
            if (Status s = checkPerson(p); !s.ok()) return Status::failure(s.code, where() + s.message);
        uint16_t id = 0;
        auto [known, added] = addresses.insert(p.name, p.fax, 0);
        if (!added) {
            if (!skipExisting)
                return Status::failure(PELM_ERR_EXISTS, where() + "the address " + p.name + ", " + p.fax + " already exists");
            id = *known;
            ++done.skipped;
        } else {
            if (Status s = personIds.next(id); !s.ok()) return s;
            *known = id;
            if (Status s = writer.person(id, p); !s.ok()) return s;
            ++done.added;
        }
        for (const std::string &name : entry.groups) {
            auto it = groups.find(name);
            if (it == groups.end()) {
                Group probe;
                probe.name = name;
                if (Status s = checkGroup(probe, PELM_MYFAX_GROUP_MAX_MEMBERS); !s.ok())
                    return Status::failure(s.code, where() + s.message);
                uint16_t gid = 0;
                if (Status s = groupIds.next(gid); !s.ok()) return s;
                insertGroup.bind(1, gid).bind(2, name);
                if (!insertGroup.run()) return insertGroup.failure();
                it = groups.emplace(name, GroupState{gid, {}, 0}).first;
                ++done.groupsMade;
            }
            GroupState &g = it->second;
            if (std::find(g.members.begin(), g.members.end(), id) != g.members.end()) continue;
            if (g.members.size() >= PELM_MYFAX_GROUP_MAX_MEMBERS)
                return Status::failure(PELM_ERR_FULL, where() + "the group " + name + " would hold more than " +
                                                          std::to_string(PELM_MYFAX_GROUP_MAX_MEMBERS) + " members");
            if (Status s = writer.member(g.id, ++g.lastPosition, id); !s.ok()) return s;
            g.members.push_back(id);
        }
    }
    if (Status s = writer.flush(); !s.ok()) return s;
    if (remakeIndex) {
        if (int rc = sqlite3_exec(db_, kNameFaxIndex, nullptr, nullptr, nullptr); rc != SQLITE_OK) return sqlFailure(db_, rc);
    }
    if (Status s = tx.commit(); !s.ok()) return s;
    if (summary) *summary = done;
    return Status::success();
}

Status AddressBookFile::updatePerson(const Person &person) {
    if (Status s = checkPerson(person); !s.ok()) return s;
    Transaction tx(db_, true);
    if (!tx.begun()) return tx.beginFailure();
    {
        Statement other(db_, "SELECT 1 FROM persons WHERE name = ?1 AND fax = ?2 AND id <> ?3");
        other.bind(1, person.name).bind(2, person.fax).bind(3, person.id);
        if (other.step())
            return Status::failure(PELM_ERR_EXISTS, "the address " + person.name + ", " + person.fax + " already exists");
        if (other.failed()) return other.failure();
    }
    Statement update(db_, "UPDATE persons SET name = ?2, fax = ?3, company = ?4, note = ?5, written = ?6 WHERE id = ?1");
    update.bind(1, person.id).bind(2, person.name).bind(3, person.fax).bind(4, person.company).bind(5, person.note)
        .bind(6, person.written);
    if (!update.run()) return update.failure();
    if (sqlite3_changes(db_) == 0)
        return Status::failure(PELM_ERR_INVALID_ARGUMENT, "there is no person " + std::to_string(person.id));
    return tx.commit();
}

Status AddressBookFile::updateGroup(const Group &group) {
    if (Status s = checkGroup(group, PELM_MYFAX_GROUP_MAX_MEMBERS); !s.ok()) return s;
    Transaction tx(db_, true);
    if (!tx.begun()) return tx.beginFailure();
    {
        Statement named(db_, "SELECT 1 FROM fax_groups WHERE name = ?1 AND id <> ?2");
        named.bind(1, group.name).bind(2, group.id);
        if (named.step()) return Status::failure(PELM_ERR_EXISTS, "a group named " + group.name + " already exists");
        if (named.failed()) return named.failure();
    }
    if (Status s = checkMembers(db_, group.members); !s.ok()) return s;
    Statement rename(db_, "UPDATE fax_groups SET name = ?2 WHERE id = ?1");
    rename.bind(1, group.id).bind(2, group.name);
    if (!rename.run()) return rename.failure();
    if (sqlite3_changes(db_) == 0)
        return Status::failure(PELM_ERR_INVALID_ARGUMENT, "there is no group " + std::to_string(group.id));
    Statement clear(db_, "DELETE FROM fax_group_members WHERE group_id = ?1");
    clear.bind(1, group.id);
    if (!clear.run()) return clear.failure();
    if (Status s = insertMembers(db_, group.id, group.members); !s.ok()) return s;
    return tx.commit();
}

}  // namespace pelmora
