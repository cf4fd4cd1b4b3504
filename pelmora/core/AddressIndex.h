#pragma once
// Which entry id each address (a person's name and fax number, which no two persons of a book
// share) has, for telling at once whether an address is already there. Built once for a
// whole import; open addressing over two arrays, so that tens of thousands of addresses cost
// no allocation each.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora {

class AddressIndex {
public:
    // Room for `expected` addresses without growing.
    explicit AddressIndex(size_t expected = 0);

    // The id of the address, or nothing when it is not there.
    const uint16_t *find(std::string_view name, std::string_view fax) const;
    // Files the address under `id` unless it is there. The id it is filed under, which may be
    // changed until the next insert, and whether it is new. The texts must outlive the index
    // (see keep()).
    std::pair<uint16_t *, bool> insert(std::string_view name, std::string_view fax, uint16_t id);
    // Files an address whose texts are passing (a row of a read), keeping copies of them.
    void keep(std::string_view name, std::string_view fax, uint16_t id);
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string_view name, fax;
        size_t hash;
        uint16_t id;
    };
    // A slot holds the entry's index plus one in its low half and the high half of the entry's
    // hash, so that a probe passes other addresses without reading their entries.
    static constexpr uint64_t kTagBits = 0xFFFFFFFF00000000ULL;
    static uint64_t slotFor(size_t hash, size_t index);
    static size_t hashOf(std::string_view name, std::string_view fax);
    // The slot that holds the address, or the empty one where it would go.
    size_t slotOf(std::string_view name, std::string_view fax, size_t hash) const;
    void grow();

    std::vector<uint64_t> slots_;  // 0 empty, else see slotFor()
    std::vector<Entry> entries_;
    std::deque<std::string> kept_;  // a deque never moves what it holds
};

}  // namespace pelmora
