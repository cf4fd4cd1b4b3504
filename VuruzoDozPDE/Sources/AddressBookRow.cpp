/*
 * Builds address list rows whose six texts lie back to back in one block and are found again by
 * adding up lengths. The factories all end in makeRow, which folds the name and number, copies the
 * texts into the block and constructs the row: inside a RowStore for a batch, on the heap for a
 * single row. Accessors cut views out of that block, and key lookup and sort text read through
 * them. The views own nothing, so they are valid only while the row is alive.
 */
#include "VuruzoDozPDE/Sources/AddressBookRow.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <stdexcept>

#include "pelmora/Pelmora.h"
#include "platform/text/CaseFolding.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

using vdz::ui::Value;

// The rows of one batch and their texts, in a few large blocks. A row of the batch is shared
// through the batch's one count, so that taking and dropping rows (a sort, a search, a copy
// of the list) writes one counter instead of one in every row, and the rows go together, in
// the order they were made, with the last reference to any of them.
class RowStore {
public:
    RowStore() = default;
    RowStore(const RowStore &) = delete;
    RowStore &operator=(const RowStore &) = delete;
    ~RowStore() {
        // This body runs before the members are destroyed, so the rows end while the blocks that
        // hold them and their texts are still allocated.
        for (AddressBookRow *row : rows_) row->~AddressBookRow();
    }
    // Moves a pointer through the current block after rounding it up to `align`, which must be a
    // power of two: with 8, an address ending in 0x03 becomes one ending in 0x08. A request that
    // does not fit opens a new block and leaves the old tail unused; one above 256 KiB gets a
    // block of exactly its size.
    void *take(size_t bytes, size_t align) {
        // The start of a new block is used without rounding, so new[] itself has to deliver the
        // alignment a row needs.
        static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= alignof(AddressBookRow));
        auto at = (reinterpret_cast<uintptr_t>(at_) + align - 1) & ~(uintptr_t{align} - 1);
        if (!at_ || at + bytes > reinterpret_cast<uintptr_t>(end_)) {
            size_t size = std::max(kBlockSize, bytes);
            chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            at_ = chunks_.back().get();
            end_ = at_ + size;
            at = reinterpret_cast<uintptr_t>(at_);
        }
        at_ = reinterpret_cast<char *>(at + bytes);
        return reinterpret_cast<void *>(at);
    }
    // Rows are destroyed by the store, the row's own room stays the store's.
    void adopt(AddressBookRow *row) { rows_.push_back(row); }
    // Makes room for the row pointers only; the blocks are still allocated as they are needed.
    void reserve(size_t rows) { rows_.reserve(rows); }

private:
    static constexpr size_t kBlockSize = size_t{256} << 10;
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::vector<AddressBookRow *> rows_;
    char *at_ = nullptr, *end_ = nullptr;
};

namespace {

// A row with its texts in one block: the batch's when there is one, else the row's own.
std::shared_ptr<AddressBookRow> makeRow(AddressBookRow::Kind kind, std::optional<uint16_t> id, std::string_view name,
                                        std::string_view phoneNumber, std::optional<std::string_view> company,
                                        std::optional<std::string_view> note, std::vector<uint16_t> memberIds,
                                        std::string &folded, const std::shared_ptr<RowStore> &store) {
    // The buffer may still hold the previous row's texts. The split between folded name and folded
    // number is measured, not taken from name.size(), as folding may change a length.
    folded.clear();
    vdz::text::appendFoldedCase(folded, name);
    const size_t foldedName = folded.size();
    vdz::text::appendFoldedCase(folded, phoneNumber);
    const std::string_view parts[] = {name, phoneNumber, company.value_or(std::string_view()),
                                      note.value_or(std::string_view()), std::string_view(folded)};
    size_t total = 0;
    for (std::string_view part : parts) total += part.size();
    // Checking the sum once covers each single length, so the casts to 32 bits below cannot
    // truncate. It also comes before any room is taken.
    if (total > UINT32_MAX) throw std::length_error("the texts of an address book row are too long");
    std::unique_ptr<char[]> own;
    // Texts are plain bytes, so alignment 1 packs them without gaps. Without a store, `own` holds
    // the block from the start and frees it if a later step throws.
    char *block = store ? static_cast<char *>(store->take(total, 1)) : (own = std::make_unique<char[]>(total)).get();
    char *at = block;
    for (std::string_view part : parts) at = std::copy(part.begin(), part.end(), at);
    auto length = [](size_t n) { return static_cast<uint32_t>(n); };
    // For "Ann", "12", company "X" and no note, the block reads "Ann12Xann12" with lengths 3, 2,
    // 1, 0, 3, 2; the folded name then starts at 3 + 2 + 1 + 0 = 6. An absent company or note
    // takes no bytes, so only the two flags tell it from an empty one.
    AddressBookRow::Texts texts{block,
                                length(name.size()),
                                length(phoneNumber.size()),
                                length(parts[2].size()),
                                length(parts[3].size()),
                                length(foldedName),
                                length(folded.size() - foldedName)};
    if (!store)
        return std::make_shared<AddressBookRow>(kind, id, company.has_value(), note.has_value(), texts, std::move(own),
                                                std::move(memberIds));
    void *room = store->take(sizeof(AddressBookRow), alignof(AddressBookRow));
    auto *row = new (room) AddressBookRow(kind, id, company.has_value(), note.has_value(), texts, nullptr,
                                          std::move(memberIds), store);
    try {
        // Until the store has recorded the row, nobody else would run its destructor, so a failing
        // push_back has to be answered here. The bytes stay with the store.
        store->adopt(row);
    } catch (...) {
        row->~AddressBookRow();
        throw;
    }
    // The aliasing constructor: the pointer leads to the row, the count is the store's, so holding
    // one row keeps the whole batch alive.
    return std::shared_ptr<AddressBookRow>(store, row);
}

}  // namespace

// The store is kept as a weak pointer. It is the store that keeps the rows, so a strong pointer
// back would form a cycle and neither would ever be freed.
AddressBookRow::AddressBookRow(Kind kind, std::optional<uint16_t> id, bool hasCompany, bool hasNote, Texts texts,
                               std::unique_ptr<char[]> ownTexts, std::vector<uint16_t> memberIds,
                               const std::shared_ptr<RowStore> &store)
    : kind_(kind),
      hasCompany_(hasCompany),
      hasNote_(hasNote),
      id_(id),
      texts_(texts),
      ownTexts_(std::move(ownTexts)),
      memberIds_(std::move(memberIds)),
      store_(store) {}

AddressBookRow::~AddressBookRow() = default;

// Goes by the flag, not the length: a row made with "" returns an empty text, one made without a
// company returns nullopt.
std::optional<std::string_view> AddressBookRow::company() const {
    if (!hasCompany_) return std::nullopt;
    return text(size_t{texts_.name} + texts_.phoneNumber, texts_.company);
}

std::optional<std::string_view> AddressBookRow::note() const {
    if (!hasNote_) return std::nullopt;
    return text(size_t{texts_.name} + texts_.phoneNumber + texts_.company, texts_.note);
}

std::string_view AddressBookRow::foldedName() const {
    return text(size_t{texts_.name} + texts_.phoneNumber + texts_.company + texts_.note, texts_.foldedName);
}

// `rows` is a hint; a batch that makes more only regrows its list of pointers.
AddressBookRow::Batch::Batch(size_t rows) : store_(std::make_shared<RowStore>()) { store_->reserve(rows); }

// Drops just the batch's own reference; rows already handed out keep the store alive.
AddressBookRow::Batch::~Batch() = default;

std::shared_ptr<AddressBookRow> AddressBookRow::Batch::person(std::optional<uint16_t> id, std::string_view name,
                                                              std::string_view phoneNumber,
                                                              std::optional<std::string_view> company,
                                                              std::optional<std::string_view> note) {
    return makeRow(Kind::Person, id, name, phoneNumber, company, note, {}, folded_, store_);
}

std::shared_ptr<AddressBookRow> AddressBookRow::Batch::group(std::string_view name, std::vector<uint16_t> memberIds) {
    return makeRow(Kind::Group, std::nullopt, name, PELM_GROUP_FAX_NUMBER, std::nullopt, std::nullopt,
                   std::move(memberIds), folded_, store_);
}

std::shared_ptr<AddressBookRow> AddressBookRow::person(std::optional<uint16_t> id, std::string_view name,
                                                       std::string_view phoneNumber,
                                                       std::optional<std::string_view> company,
                                                       std::optional<std::string_view> note) {
    // No store is passed, so the row gets its own block and count, and the folding buffer lasts
    // for this call only.
    std::string folded;
    return makeRow(Kind::Person, id, name, phoneNumber, company, note, {}, folded, {});
}

std::shared_ptr<AddressBookRow> AddressBookRow::group(std::string_view name, std::vector<uint16_t> memberIds) {
    std::string folded;
    return makeRow(Kind::Group, std::nullopt, name, PELM_GROUP_FAX_NUMBER, std::nullopt, std::nullopt,
                   std::move(memberIds), folded, {});
}

namespace {
// One text for all groups, created on first use. Rows read it at lookup and keep no copy, so a
// change also reaches rows made earlier.
std::string &shownGroupText() {
    static std::string text = PELM_GROUP_FAX_NUMBER;
    return text;
}
}  // namespace

void AddressBookRow::setShownGroupText(std::string text) { shownGroupText() = std::move(text); }

// Keys handled here give an empty Value when the row lacks the field; other keys go to the base
// class. For a row made without a batch `store_` is always expired, so "self" goes there too.
Value AddressBookRow::valueForKey(const std::string &key) const {
    if (key == "name") return Value(name());
    if (key == "phoneNumber") return Value(phoneNumber());
    if (key == "shownPhoneNumber") return isGroup() ? Value(shownGroupText()) : Value(phoneNumber());
    if (key == "Id") return id_ ? Value(static_cast<int64_t>(*id_)) : Value();
    if (key == "company") return company() ? Value(*company()) : Value();
    if (key == "note") return note() ? Value(*note()) : Value();
    // A row of a batch is shared through its batch, not through a count of its own.
    if (key == "self" && !store_.expired())
        return Value(std::shared_ptr<Object>(store_.lock(), const_cast<AddressBookRow *>(this)));
    if (key == "userIDList") {
        if (!isGroup()) return Value();
        Value::List ids;
        ids.reserve(memberIds_.size());
        for (uint16_t id : memberIds_) ids.emplace_back(static_cast<int64_t>(id));
        return Value(std::move(ids));
    }
    return Object::valueForKey(key);
}

// Has to agree with valueForKey: a key counts as present when the row has the field, even if its
// text or member list is empty.
bool AddressBookRow::hasKey(std::string_view key) const {
    if (key == "name" || key == "phoneNumber" || key == "shownPhoneNumber") return true;
    if (key == "Id") return id_.has_value();
    if (key == "company") return hasCompany_;
    if (key == "note") return hasNote_;
    if (key == "userIDList") return isGroup();
    return Object::hasKey(key);
}

// Returns views into the row's block, so comparing rows copies no text. The folded number is the
// last text, hence the sum of the five lengths before it. Keys other than these three give
// nullopt.
std::optional<std::string_view> AddressBookRow::sortTextForKey(std::string_view key, bool caseInsensitive) const {
    if (key == "name") return caseInsensitive ? foldedName() : name();
    // Sorting by the shown column keeps the order of the library's texts, whatever the language.
    if (key == "phoneNumber" || key == "shownPhoneNumber") {
        if (!caseInsensitive) return phoneNumber();
        return text(size_t{texts_.name} + texts_.phoneNumber + texts_.company + texts_.note + texts_.foldedName,
                    texts_.foldedPhoneNumber);
    }
    return std::nullopt;
}

// A dynamic_cast of a null pointer gives null, so a value without an object needs no check of its
// own.
const AddressBookRow *addressBookRowOf(const Value &value) {
    return dynamic_cast<const AddressBookRow *>(value.objectPointer());
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
