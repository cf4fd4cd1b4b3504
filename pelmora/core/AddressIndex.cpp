/*
 * Finds the id filed under a name and fax number by linear probing in a power-of-two table of
 * slots that point into a dense array of entries. Lookups and insertions share one probe, which
 * ends at the address or at the empty slot where it belongs. Entries are never removed, so an
 * empty slot proves an address absent.
 */
#include "pelmora/core/AddressIndex.h"

#include <functional>

namespace pelmora {

AddressIndex::AddressIndex(size_t expected) {
    size_t n = 64;
    while (n < expected * 2) n <<= 1;  // at most half full, so that a probe ends soon
    slots_.assign(n, 0);
    entries_.reserve(expected);
}

size_t AddressIndex::hashOf(std::string_view name, std::string_view fax) {
    size_t h = std::hash<std::string_view>()(name);
    return h ^ (std::hash<std::string_view>()(fax) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2));
}

uint64_t AddressIndex::slotFor(size_t hash, size_t index) {
    // The added one keeps entry 0 from looking like an empty slot when the hash's high half is
    // zero.
    return (static_cast<uint64_t>(hash) & kTagBits) | (index + 1);
}

size_t AddressIndex::slotOf(std::string_view name, std::string_view fax, size_t hash) const {
    const size_t mask = slots_.size() - 1;
    const uint64_t tag = static_cast<uint64_t>(hash) & kTagBits;
    // The loop needs no bound because insert() leaves at least half the slots empty.
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const uint64_t slot = slots_[at];
        if (slot == 0) return at;
        if ((slot & kTagBits) != tag) continue;
        const Entry &e = entries_[(slot & ~kTagBits) - 1];
        if (e.hash == hash && e.name == name && e.fax == fax) return at;
    }
}

const uint16_t *AddressIndex::find(std::string_view name, std::string_view fax) const {
    const uint64_t slot = slots_[slotOf(name, fax, hashOf(name, fax))];
    return slot == 0 ? nullptr : &entries_[(slot & ~kTagBits) - 1].id;
}

std::pair<uint16_t *, bool> AddressIndex::insert(std::string_view name, std::string_view fax, uint16_t id) {
    const size_t hash = hashOf(name, fax);
    size_t at = slotOf(name, fax, hash);
    if (slots_[at] != 0) return {&entries_[(slots_[at] & ~kTagBits) - 1].id, false};
    // With 64 slots the 32nd address still fits, and the 33rd doubles the table. Growing moves the
    // slots, so the position found before is stale and is looked up again.
    if ((entries_.size() + 1) * 2 > slots_.size()) {
        grow();
        at = slotOf(name, fax, hash);
    }
    entries_.push_back({name, fax, hash, id});
    slots_[at] = slotFor(hash, entries_.size() - 1);
    return {&entries_.back().id, true};
}

void AddressIndex::keep(std::string_view name, std::string_view fax, uint16_t id) {
    if (find(name, fax)) return;
    // The index must view these copies, not the passing texts.
    const std::string &n = kept_.emplace_back(name);
    const std::string &f = kept_.emplace_back(fax);
    insert(n, f, id);
}

void AddressIndex::grow() {
    std::vector<uint64_t> bigger(slots_.size() * 2, 0);
    const size_t mask = bigger.size() - 1;
    // The entries are distinct and carry their hashes, so no texts are compared.
    for (size_t i = 0; i < entries_.size(); ++i) {
        size_t at = entries_[i].hash & mask;
        while (bigger[at] != 0) at = (at + 1) & mask;
        bigger[at] = slotFor(entries_[i].hash, i);
    }
    slots_ = std::move(bigger);
}

}  // namespace pelmora
