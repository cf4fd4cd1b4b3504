/*
 * Carries address lists between files and address books in both directions. On import,
 * readImportFile loads the bytes, readImport hands them to the reader for the format, and the
 * resulting ImportReading goes to markExisting, which compares it with a book in memory, or to
 * importInto, which compares it with the stored book and then writes. Both comparisons end in
 * listExisting. On export, exportEntries, writeExport and writeExportFile run in that order.
 */
#include "pelmora/exchange/Exchange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "pelmora/core/AddressIndex.h"
#include "pelmora/exchange/VCardFormat.h"

namespace pelmora::exchange {

std::optional<Format> formatForFileName(std::string_view path) {
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: "lists.old/contacts" has its dot at 5
    // and its slash at 9, so it has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
    std::string ext;
    for (char c : path.substr(dot + 1)) ext.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (ext == "csv" || ext == "tsv") return Format::Csv;
    if (ext == "vcf" || ext == "vcard") return Format::VCard;
    return std::nullopt;
}

std::optional<Format> parseFormat(std::string_view name) {
    if (name == "csv") return Format::Csv;
    if (name == "vcard") return Format::VCard;
    return std::nullopt;
}

std::optional<ExportFormat> parseExportFormat(std::string_view name) {
    if (name == "csv") return ExportFormat::Csv;
    if (name == "vcard21") return ExportFormat::VCard21;
    if (name == "vcard3") return ExportFormat::VCard3;
    if (name == "vcard4" || name == "vcard") return ExportFormat::VCard4;
    return std::nullopt;
}

Status readImport(std::string_view bytes, Format format, const ImportOptions &options, ImportReading &reading) {
    if (format == Format::Csv) return readCsv(bytes, options.csv, reading);
    return readVCards(bytes, options.csv.encoding, reading);
}

namespace {

// The entries whose address the book holds, in file order.
void listExisting(ImportReading &reading, const AddressIndex &there) {
    reading.existing.clear();
    if (there.size() == 0) return;
    for (const Entry &e : reading.entries)
        if (there.find(e.person.name, e.person.fax))
            reading.existing.push_back({std::stoul(e.origin.substr(5)), e.person.name, "already in the address book"});
}

}  // namespace

void markExisting(ImportReading &reading, const AddressBook &book) {
    AddressIndex there(book.persons.size());
    for (const Person &p : book.persons) there.insert(p.name, p.fax, p.id);
    listExisting(reading, there);
}

Status importBlocked(const ImportReading &reading, bool skipInvalid, bool skipExisting) {
    // Invalid entries are looked at first, so a reading with both kinds is reported by its invalid
    // count alone. withoutFax never blocks.
    if (!reading.invalid.empty() && !skipInvalid)
        return Status::failure(PELM_ERR_INVALID_ARGUMENT, std::to_string(reading.invalid.size()) +
                                                              (reading.invalid.size() == 1 ? " entry is" : " entries are") +
                                                              " not valid; nothing was imported");
    if (!reading.existing.empty() && !skipExisting)
        return Status::failure(PELM_ERR_EXISTS, std::to_string(reading.existing.size()) +
                                                    (reading.existing.size() == 1 ? " entry is" : " entries are") +
                                                    " already in the address book; nothing was imported");
    return Status::success();
}

Status importInto(AddressBookFile &file, ImportReading &reading, bool skipInvalid, bool skipExisting,
                  AddressBookFile::ImportSummary &summary) {
    // Only the addresses of the book, not a copy of it.
    struct Addresses : ReadSink {
        AddressIndex index;
        void expect(size_t persons, size_t) override { index = AddressIndex(persons); }
        Status person(const PersonRow &r) override {
            if (Status s = checkFits(r); !s.ok()) return s;
            index.keep(r.name, r.fax, r.id);
            return Status::success();
        }
        Status group(uint16_t id, std::string_view name, const std::vector<uint16_t> &) override {
            return checkGroupFits(id, name);
        }
    } there;
    if (Status s = file.read(there); !s.ok()) return s;
    // Replaces what an earlier markExisting listed, and has to come before importBlocked, which
    // only looks at the lists.
    listExisting(reading, there.index);
    if (Status s = importBlocked(reading, skipInvalid, skipExisting); !s.ok()) return s;
    return file.import(reading.entries, skipExisting, &summary);
}

std::vector<Entry> exportEntries(const AddressBook &book) {
    std::map<uint16_t, std::vector<std::string>> groupsOf;
    // Turns the lists round, from members per group to groups per person: A with 1 and 2, then B
    // with 2, gives person 2 the names A and B, in book order.
    for (const Group &g : book.groups)
        for (uint16_t m : g.members) groupsOf[m].push_back(g.name);
    std::vector<Entry> entries;
    // For a person in no group, operator[] adds an empty list, so everyone is exported; a member
    // id without a person is never looked up.
    for (const Person &p : book.persons) entries.push_back({p, groupsOf[p.id], {}});
    return entries;
}

std::string writeExport(const std::vector<Entry> &entries, ExportFormat format) {
    switch (format) {
    case ExportFormat::Csv: return writeCsv(entries);
    case ExportFormat::VCard21: return writeVCards(entries, 21);
    case ExportFormat::VCard3: return writeVCards(entries, 3);
    case ExportFormat::VCard4: return writeVCards(entries, 4);
    }
    return {};
}

Status readImportFile(const std::string &path, std::string &data) {
    data.clear();
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return Status::failure(PELM_ERR_FILE, "cannot read " + path + ": " + std::strerror(errno));
    // Room for the whole of a plain file at once; the limit below still holds for one that grows.
    struct stat st{};
    if (::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= (64 << 20))
        data.reserve(static_cast<size_t>(st.st_size) + 1);
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        data.append(buf, n);
        if (data.size() > (64u << 20)) {
            std::fclose(f);
            data.clear();
            return Status::failure(PELM_ERR_FILE, path + " is larger than 64 MiB; that is no address list");
        }
    }
    // The error flag has to be read before fclose; fread returns 0 for an error as well as at the
    // end.
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) return Status::failure(PELM_ERR_FILE, "cannot read " + path);
    return Status::success();
}

Status writeExportFile(const std::string &path, const std::string &data) {
    // The temporary file lies in the target's directory, so rename stays within one file system.
    // mkstemp replaces the X's in temp, which rename and unlink then use.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return Status::failure(PELM_ERR_FILE, "cannot write " + path + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    size_t done = 0;
    bool good = true;
    while (good && done < data.size()) {
        // write may take only part: if 4 of 10 bytes go out, the next call starts at offset 4 with
        // 6 left.
        ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR) continue;
        good = w > 0;
        if (good) done += static_cast<size_t>(w);
    }
    // close stands first so that the descriptor is released even after a failed write, and its own
    // error counts too.
    good = ::close(fd) == 0 && good;
    if (!good || ::rename(temp.c_str(), path.c_str()) != 0) {
        // Taken before unlink, which may change errno.
        std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return Status::failure(PELM_ERR_FILE, "cannot write " + path + ": " + why);
    }
    return Status::success();
}

}  // namespace pelmora::exchange
