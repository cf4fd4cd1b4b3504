// The C interface: thin wrappers that turn handles and records into the library's own types,
// and keep every C++ exception on this side of the border.
#include "pelmora/Pelmora.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <strings.h>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include "pelmora/core/AddressBookFile.h"
#include "pelmora/core/DeviceClient.h"
#include "pelmora/core/DeviceSettings.h"
#include "pelmora/core/QueueDevice.h"
#include "pelmora/core/Locations.h"
#include "pelmora/core/RecordCodec.h"
#include "pelmora/core/Utf16Field.h"

// Texts written one after the other into blocks that are never moved or freed before the
// whole store goes: a read hands its persons' texts to the caller while it goes on, and other
// threads of the caller may be reading them meanwhile.
class TextStore {
public:
    // Room for a first block of `bytes`, taken from the system only where the texts reach.
    void reserve(size_t bytes) {
        if (blocks_.empty() && bytes) addBlock(bytes);
    }
    // `bytes` bytes in one piece, for texts to be written once.
    char *take(size_t bytes) {
        // A book's bound on its texts can be short (UTF-16 files), so more blocks follow.
        if (bytes > left_) addBlock(std::max({bytes, last_ / 2, kLeastBlock}));
        char *at = next_;
        next_ += bytes;
        left_ -= bytes;
        return at;
    }

private:
    static constexpr size_t kLeastBlock = 64 * 1024;
    void addBlock(size_t bytes) {
        blocks_.emplace_back(new char[bytes]);  // not zeroed: untouched pages cost nothing
        next_ = blocks_.back().get();
        left_ = last_ = bytes;
    }
    std::vector<std::unique_ptr<char[]>> blocks_;
    char *next_ = nullptr;
    size_t left_ = 0, last_ = 0;
};

// The persons of a file are held as their texts, one after the other, and made into a record
// when one is fetched: a full book's records would take 63 MB, allocated and paged in on every
// read, its texts about a tenth of that. The other kinds are held encoded, so that fetching one
// is a copy.
struct PELMData {
    struct PersonTexts {
        uint16_t id;
        int64_t written;
        const char *at;  // where its texts start in myFaxTexts
        uint16_t name, fax, company, note;  // their lengths in bytes, in this order
    };
    std::vector<PersonTexts> myFax;
    TextStore myFaxTexts;
    // The texts that a failed streaming read handed out: kept, unseen, until the next read.
    TextStore handedOutTexts;
    std::vector<uint8_t> myFaxGroups, fax, faxGroups;
    std::vector<pelmora::Person> toAdd;
};

namespace {

using namespace pelmora;

template <typename F>
int32_t guarded(F &&work) {
    try {
        return work();
    } catch (const std::bad_alloc &) {
        return PELM_ERR_NO_MEMORY;
    } catch (...) {
        return PELM_ERR_INVALID_ARGUMENT;
    }
}

// The most persons a streaming read hands out at once: small enough that the caller can start on
// them early, large enough that handing them out costs little beside the scan.
constexpr size_t kMyFaxTextsBatch = 2048;

PELMMyFaxTexts textsOf(const PELMData::PersonTexts &p) {
    const char *at = p.at;
    return PELMMyFaxTexts{p.id, p.written, at, p.name, at + p.name, p.fax, at + p.name + p.fax, p.company,
                          at + p.name + p.fax + p.company, p.note};
}

int32_t countOf(const PELMData *handle, std::vector<uint8_t> PELMData::*list, size_t size) {
    return handle ? static_cast<int32_t>((handle->*list).size() / size) : 0;
}

int32_t copyOut(const PELMData *handle, std::vector<uint8_t> PELMData::*list, size_t size, int32_t index, void *record) {
    if (!handle || !record || index < 0) return PELM_ERR_INVALID_ARGUMENT;
    const auto &bytes = handle->*list;
    if (static_cast<size_t>(index) >= bytes.size() / size) return PELM_ERR_INVALID_ARGUMENT;
    std::memcpy(record, bytes.data() + static_cast<size_t>(index) * size, size);
    return PELM_OK;
}

template <typename T>
int32_t encodeAll(const std::vector<T> &items, size_t size, int32_t (*encode)(const T &, uint8_t *),
                  std::vector<uint8_t> &out) {
    std::vector<uint8_t> bytes(items.size() * size);
    for (size_t i = 0; i < items.size(); ++i)
        if (int32_t rc = encode(items[i], bytes.data() + i * size)) return rc;
    out.swap(bytes);
    return PELM_OK;
}

thread_local std::string tlsDirectory;
thread_local std::string tlsFileList;
thread_local int32_t tlsFileListLength = -1;

int32_t deviceSettings(DeviceSettings &settings) {
    // The queue's device needs nothing of the settings file but the time-out, and works when
    // that file cannot be read.
    Status s = DeviceSettings::load(settings);
    if (auto queue = queueDevice()) {
        queue->timeoutMs = s.ok() ? settings.timeoutMs : DeviceSettings::kDefaultTimeoutMs;
        settings = *queue;
        return PELM_OK;
    }
    if (!s.ok()) return s.code;
    if (!settings.hasDevice()) return PELM_ERR_NO_DEVICE;
    return PELM_OK;
}

}  // namespace

extern "C" {

PELMData *PELMData_Create(void) { return new (std::nothrow) PELMData(); }

void PELMData_Delete(PELMData *handle) { delete handle; }

int32_t PELMData_GetCount_Fax(const PELMData *h) { return countOf(h, &PELMData::fax, PELM_FAX_ENTRY_SIZE); }
int32_t PELMData_GetCount_FaxGroup(const PELMData *h) { return countOf(h, &PELMData::faxGroups, PELM_FAX_GROUP_SIZE); }
int32_t PELMData_GetCount_MyFax(const PELMData *h) { return h ? static_cast<int32_t>(h->myFax.size()) : 0; }
int32_t PELMData_GetCount_MyFaxGroup(const PELMData *h) {
    return countOf(h, &PELMData::myFaxGroups, PELM_MYFAX_GROUP_SIZE);
}

int32_t PELMData_GetAt_Fax(const PELMData *h, int32_t i, void *r) {
    return copyOut(h, &PELMData::fax, PELM_FAX_ENTRY_SIZE, i, r);
}
int32_t PELMData_GetAt_FaxGroup(const PELMData *h, int32_t i, void *r) {
    return copyOut(h, &PELMData::faxGroups, PELM_FAX_GROUP_SIZE, i, r);
}
int32_t PELMData_GetAt_MyFax(const PELMData *h, int32_t i, void *r) {
    if (!h || !r || i < 0 || static_cast<size_t>(i) >= h->myFax.size()) return PELM_ERR_INVALID_ARGUMENT;
    const PELMMyFaxTexts t = textsOf(h->myFax[static_cast<size_t>(i)]);
    auto *record = static_cast<uint8_t *>(r);
    std::memset(record, 0, PELM_MYFAX_ENTRY_SIZE);
    // The read checked that every text fits its field.
    return encodeMyFaxInto(t.entryId, {t.name, t.nameLength}, {t.faxNumber, t.faxNumberLength},
                           {t.company, t.companyLength}, {t.note, t.noteLength}, t.timeWritten, record);
}
int32_t PELMData_GetTexts_MyFax(const PELMData *h, int32_t i, PELMMyFaxTexts *texts) {
    if (!h || !texts || i < 0 || static_cast<size_t>(i) >= h->myFax.size()) return PELM_ERR_INVALID_ARGUMENT;
    *texts = textsOf(h->myFax[static_cast<size_t>(i)]);
    return PELM_OK;
}
int32_t PELMData_GetAt_MyFaxGroup(const PELMData *h, int32_t i, void *r) {
    return copyOut(h, &PELMData::myFaxGroups, PELM_MYFAX_GROUP_SIZE, i, r);
}

int32_t PELMData_Add_MyFax(PELMData *handle, int32_t count, const void *entries) {
    if (!handle || count <= 0 || !entries) return PELM_ERR_INVALID_ARGUMENT;
    return guarded([&] {
        std::vector<Person> taken(static_cast<size_t>(count));
        const auto *bytes = static_cast<const uint8_t *>(entries);
        for (size_t i = 0; i < taken.size(); ++i) {
            if (int32_t rc = decodeMyFax(bytes + i * PELM_MYFAX_ENTRY_SIZE, taken[i])) return rc;
            if (Status s = checkPerson(taken[i]); !s.ok()) return s.code;
        }
        handle->toAdd.insert(handle->toAdd.end(), taken.begin(), taken.end());
        return PELM_OK;
    });
}

const char *PelmGADFile_GetFileDirectory(void) {
    try {
        auto dir = addressBookDirectory(true);
        if (!dir) return nullptr;
        tlsDirectory = *dir;
        return tlsDirectory.c_str();
    } catch (...) {
        return nullptr;
    }
}

const char *PelmGADFile_GetFileList(void) {
    try {
        tlsFileListLength = -1;
        auto dir = addressBookDirectory(true);
        auto names = dir ? listAddressBookFiles(*dir) : std::nullopt;
        if (!names) return nullptr;
        std::string list;
        for (const std::string &name : *names) {
            list += name;
            list.push_back('\0');
        }
        tlsFileList = list;
        tlsFileListLength = static_cast<int32_t>(list.size());
        tlsFileList.push_back('\0');  // also ended by an empty name
        return tlsFileList.c_str();
    } catch (...) {
        tlsFileListLength = -1;
        return nullptr;
    }
}

int32_t PelmGADFile_GetFileListLength(void) { return tlsFileListLength; }

int32_t PelmGADFile_Read(const char *path, PELMData *handle, int32_t flags) {
    return PelmGADFile_ReadStreaming(path, handle, flags, nullptr, nullptr);
}

int32_t PelmGADFile_ReadStreaming(const char *path, PELMData *handle, int32_t flags, PELMMyFaxTextsSink sink,
                                  void *context) {
    if (!path || !*path || !handle || flags != 0) return PELM_ERR_INVALID_ARGUMENT;
    // What an earlier failed read handed out lives until this read.
    handle->handedOutTexts = TextStore();
    struct Records : ReadSink {
        PELMMyFaxTextsSink sink;
        void *context;
        std::vector<PELMData::PersonTexts> persons;
        TextStore texts;
        std::vector<uint8_t> groups;
        std::vector<PELMMyFaxTexts> batch;
        size_t handedOut = 0;

        Records(PELMMyFaxTextsSink s, void *c) : sink(s), context(c) {}
        void expectTextBytes(size_t bytes) override { texts.reserve(bytes); }
        void expect(size_t p, size_t g) override {
            persons.reserve(p);
            groups.reserve(g * PELM_MYFAX_GROUP_SIZE);
            if (sink) batch.reserve(std::min(p, kMyFaxTextsBatch));
        }
        Status person(const PersonRow &r) override {
            // A text that does not fit its field means the file is not one this library wrote.
            if (!fitsField(r.name, PELM_NAME_FIELD_SIZE) || !fitsField(r.fax, PELM_FAX_FIELD_SIZE) ||
                !fitsField(r.company, PELM_COMPANY_FIELD_SIZE) || !fitsField(r.note, PELM_NOTE_FIELD_SIZE))
                return Status::failure(PELM_ERR_NOT_ADDRESS_BOOK, "a text does not fit its field");
            char *at = texts.take(r.name.size() + r.fax.size() + r.company.size() + r.note.size());
            // A text that fits its field takes at most three bytes per unit: 16 bits hold its length.
            persons.push_back({r.id, r.written, at, static_cast<uint16_t>(r.name.size()),
                               static_cast<uint16_t>(r.fax.size()), static_cast<uint16_t>(r.company.size()),
                               static_cast<uint16_t>(r.note.size())});
            auto put = [&at](std::string_view text) {
                if (!text.empty()) std::memcpy(at, text.data(), text.size());
                at += text.size();
            };
            put(r.name);
            put(r.fax);
            put(r.company);
            put(r.note);
            if (sink) {
                batch.push_back(textsOf(persons.back()));
                if (batch.size() == kMyFaxTextsBatch) handOut();
            }
            return Status::success();
        }
        Status endOfPersons() override {
            if (!batch.empty()) handOut();
            return Status::success();
        }
        void handOut() {
            // Counted first: whatever the sink does, its texts are kept from here on.
            const size_t first = handedOut;
            handedOut += batch.size();
            sink(context, static_cast<int32_t>(first), batch.data(), static_cast<int32_t>(batch.size()));
            batch.clear();
        }
        Status group(uint16_t id, std::string_view name, const std::vector<uint16_t> &members) override {
            size_t at = groups.size();
            groups.resize(at + PELM_MYFAX_GROUP_SIZE);
            if (encodeMyFaxGroup(Group{id, std::string(name), members}, groups.data() + at))
                return Status::failure(PELM_ERR_NOT_ADDRESS_BOOK, "a group does not fit its record");
            return Status::success();
        }
    } records(sink, context);
    const int32_t rc = guarded([&] {
        std::unique_ptr<AddressBookFile> file;
        if (Status s = AddressBookFile::open(path, AddressBookFile::Mode::Read, file); !s.ok()) return s.code;
        return file->read(records).code;
    });
    if (rc != PELM_OK) {
        // The caller's threads may still be reading what was handed out.
        if (records.handedOut) handle->handedOutTexts = std::move(records.texts);
        return rc;
    }
    handle->myFax.swap(records.persons);
    handle->myFaxTexts = std::move(records.texts);
    handle->myFaxGroups.swap(records.groups);
    return PELM_OK;
}

int32_t PelmGADFile_Add(const char *path, PELMData *handle, int32_t flags) {
    if (!path || !*path || !handle || flags != 0 || handle->toAdd.empty()) return PELM_ERR_INVALID_ARGUMENT;
    return guarded([&] {
        std::unique_ptr<AddressBookFile> file;
        if (Status s = AddressBookFile::open(path, AddressBookFile::Mode::Write, file); !s.ok()) return s.code;
        return file->addPersons(handle->toAdd).code;
    });
}

int32_t Pelm_Initialize(const void *reserved) {
    if (reserved) return PELM_ERR_INVALID_ARGUMENT;
    return guarded([] {
        if (OPENSSL_init_ssl(0, nullptr) != 1) return PELM_ERR_NO_MEMORY;
        DeviceSettings settings;
        return DeviceSettings::load(settings).code;
    });
}

int32_t PelmDevice_SetPrinterDeviceURI(const char *deviceURI) {
    return guarded([&] {
        std::optional<DeviceSettings> device;
        if (deviceURI) device = parseQueueDeviceURI(deviceURI);
        setQueueDevice(device);
        // Only a URI of our scheme can name the device; another queue simply has none.
        bool ours = deviceURI && strncasecmp(deviceURI, "vuruzodoz://", 12) == 0;
        return ours && !device ? PELM_ERR_INVALID_ARGUMENT : PELM_OK;
    });
}

int32_t PelmDevice_GetStatus(const void *reserved1, void *reserved2) {
    if (reserved1 || reserved2) return PELM_ERR_INVALID_ARGUMENT;
    return guarded([] {
        DeviceSettings settings;
        if (int32_t rc = deviceSettings(settings)) return rc;
        bool readable = false;
        if (Status s = DeviceClient(settings).getStatus(readable); !s.ok()) return s.code;
        return readable ? PELM_STATUS_READABLE : PELM_STATUS_NOT_READABLE;
    });
}

int32_t PelmDevice_ReadData(const void *reserved, PELMData *handle, int32_t kind, const char *password) {
    if (reserved || !handle || kind != PELM_DEVICE_READ_ADDRESS_BOOK) return PELM_ERR_INVALID_ARGUMENT;
    if (!password) return PELM_ERR_PASSWORD;
    return guarded([&] {
        // A password that is not text cannot be the device's; it is not sent.
        if (!isValidUtf8(password)) return PELM_ERR_PASSWORD;
        DeviceSettings settings;
        if (int32_t rc = deviceSettings(settings)) return rc;
        AddressBook book;
        if (Status s = DeviceClient(settings).readAddressBook(password, book); !s.ok()) return s.code;
        std::vector<uint8_t> persons, groups;
        // The answer was checked against the record sizes already; this cannot fail short of
        // a device answer that slipped past those checks.
        if (encodeAll(book.persons, PELM_FAX_ENTRY_SIZE, encodeFax, persons) != PELM_OK ||
            encodeAll(book.groups, PELM_FAX_GROUP_SIZE, encodeFaxGroup, groups) != PELM_OK)
            return PELM_ERR_DEVICE_PROTOCOL;
        handle->fax.swap(persons);
        handle->faxGroups.swap(groups);
        return PELM_OK;
    });
}

}  // extern "C"
