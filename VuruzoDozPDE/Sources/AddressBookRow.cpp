#include "VuruzoDozPDE/Sources/AddressBookRow.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <stdexcept>

#include "pelmora/Pelmora.h"
#include "platform/text/CaseFolding.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

using vdz::ui::Value;

// The blocks of one batch's rows. Each row's control block and the row itself are one piece
// of a block, and each piece holds the blocks, as the batch does while it makes rows; the
// last to let go frees them. Texts lie in the blocks too and go with them.
class RowBlocks {
public:
    void *take(size_t bytes, size_t align) {
        static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= alignof(std::max_align_t));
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
    void hold() { holders_.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    static constexpr size_t kBlockSize = size_t{256} << 10;
    std::atomic<size_t> holders_{1};  // the batch that made them
    std::vector<std::unique_ptr<char[]>> chunks_;
    char *at_ = nullptr, *end_ = nullptr;
};

namespace {

template <class T>
struct BlockAllocator {
    using value_type = T;
    RowBlocks *blocks;
    explicit BlockAllocator(RowBlocks *b) : blocks(b) {}
    template <class U>
    BlockAllocator(const BlockAllocator<U> &other) : blocks(other.blocks) {}
    T *allocate(size_t n) {
        void *at = blocks->take(n * sizeof(T), alignof(T));
        blocks->hold();
        return static_cast<T *>(at);
    }
    void deallocate(T *, size_t) { blocks->release(); }
    friend bool operator==(const BlockAllocator &a, const BlockAllocator &b) { return a.blocks == b.blocks; }
};

// A row with its texts in one block: the batch's when there is one, else the row's own.
std::shared_ptr<AddressBookRow> makeRow(AddressBookRow::Kind kind, std::optional<uint16_t> id, std::string_view name,
                                        std::string_view phoneNumber, std::optional<std::string_view> company,
                                        std::optional<std::string_view> note, std::vector<uint16_t> memberIds,
                                        std::string &folded, RowBlocks *blocks) {
    folded.clear();
    vdz::text::appendFoldedCase(folded, name);
    const size_t foldedName = folded.size();
    vdz::text::appendFoldedCase(folded, phoneNumber);
    const std::string_view parts[] = {name, phoneNumber, company.value_or(std::string_view()),
                                      note.value_or(std::string_view()), std::string_view(folded)};
    size_t total = 0;
    for (std::string_view part : parts) total += part.size();
    if (total > UINT32_MAX) throw std::length_error("the texts of an address book row are too long");
    std::unique_ptr<char[]> own;
    char *block = blocks ? static_cast<char *>(blocks->take(total, 1)) : (own = std::make_unique<char[]>(total)).get();
    char *at = block;
    for (std::string_view part : parts) at = std::copy(part.begin(), part.end(), at);
    auto length = [](size_t n) { return static_cast<uint32_t>(n); };
    AddressBookRow::Texts texts{block,
                                length(name.size()),
                                length(phoneNumber.size()),
                                length(parts[2].size()),
                                length(parts[3].size()),
                                length(foldedName),
                                length(folded.size() - foldedName)};
    if (blocks)
        return std::allocate_shared<AddressBookRow>(BlockAllocator<AddressBookRow>(blocks), kind, id,
                                                    company.has_value(), note.has_value(), texts, nullptr,
                                                    std::move(memberIds));
    return std::make_shared<AddressBookRow>(kind, id, company.has_value(), note.has_value(), texts, std::move(own),
                                            std::move(memberIds));
}

}  // namespace

AddressBookRow::AddressBookRow(Kind kind, std::optional<uint16_t> id, bool hasCompany, bool hasNote, Texts texts,
                               std::unique_ptr<char[]> ownTexts, std::vector<uint16_t> memberIds)
    : kind_(kind),
      hasCompany_(hasCompany),
      hasNote_(hasNote),
      id_(id),
      texts_(texts),
      ownTexts_(std::move(ownTexts)),
      memberIds_(std::move(memberIds)) {}

AddressBookRow::~AddressBookRow() = default;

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

AddressBookRow::Batch::Batch() : blocks_(new RowBlocks) {}

AddressBookRow::Batch::~Batch() { blocks_->release(); }

std::shared_ptr<AddressBookRow> AddressBookRow::Batch::person(std::optional<uint16_t> id, std::string_view name,
                                                              std::string_view phoneNumber,
                                                              std::optional<std::string_view> company,
                                                              std::optional<std::string_view> note) {
    return makeRow(Kind::Person, id, name, phoneNumber, company, note, {}, folded_, blocks_);
}

std::shared_ptr<AddressBookRow> AddressBookRow::Batch::group(std::string_view name, std::vector<uint16_t> memberIds) {
    return makeRow(Kind::Group, std::nullopt, name, PELM_GROUP_FAX_NUMBER, std::nullopt, std::nullopt,
                   std::move(memberIds), folded_, blocks_);
}

std::shared_ptr<AddressBookRow> AddressBookRow::person(std::optional<uint16_t> id, std::string_view name,
                                                       std::string_view phoneNumber,
                                                       std::optional<std::string_view> company,
                                                       std::optional<std::string_view> note) {
    std::string folded;
    return makeRow(Kind::Person, id, name, phoneNumber, company, note, {}, folded, nullptr);
}

std::shared_ptr<AddressBookRow> AddressBookRow::group(std::string_view name, std::vector<uint16_t> memberIds) {
    std::string folded;
    return makeRow(Kind::Group, std::nullopt, name, PELM_GROUP_FAX_NUMBER, std::nullopt, std::nullopt,
                   std::move(memberIds), folded, nullptr);
}

Value AddressBookRow::valueForKey(const std::string &key) const {
    if (key == "name") return Value(name());
    if (key == "phoneNumber") return Value(phoneNumber());
    if (key == "Id") return id_ ? Value(static_cast<int64_t>(*id_)) : Value();
    if (key == "company") return company() ? Value(*company()) : Value();
    if (key == "note") return note() ? Value(*note()) : Value();
    if (key == "userIDList") {
        if (!isGroup()) return Value();
        Value::List ids;
        ids.reserve(memberIds_.size());
        for (uint16_t id : memberIds_) ids.emplace_back(static_cast<int64_t>(id));
        return Value(std::move(ids));
    }
    return Object::valueForKey(key);
}

bool AddressBookRow::hasKey(std::string_view key) const {
    if (key == "name" || key == "phoneNumber") return true;
    if (key == "Id") return id_.has_value();
    if (key == "company") return hasCompany_;
    if (key == "note") return hasNote_;
    if (key == "userIDList") return isGroup();
    return Object::hasKey(key);
}

std::optional<std::string_view> AddressBookRow::sortTextForKey(std::string_view key, bool caseInsensitive) const {
    if (key == "name") return caseInsensitive ? foldedName() : name();
    if (key == "phoneNumber") {
        if (!caseInsensitive) return phoneNumber();
        return text(size_t{texts_.name} + texts_.phoneNumber + texts_.company + texts_.note + texts_.foldedName,
                    texts_.foldedPhoneNumber);
    }
    return std::nullopt;
}

const AddressBookRow *addressBookRowOf(const Value &value) {
    return dynamic_cast<const AddressBookRow *>(value.objectPointer());
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
