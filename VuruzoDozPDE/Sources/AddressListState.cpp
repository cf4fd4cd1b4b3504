#include "VuruzoDozPDE/Sources/AddressListState.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "VuruzoDozPDE/Sources/AddressBookRow.h"
#include "platform/text/CaseFolding.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

using namespace vdz::ui;

AddressListState::AddressListState() = default;

AddressListState::~AddressListState() {
    if (letGo_.joinable()) letGo_.join();
}

AddressListState::CopySource AddressListState::CopySource::of(const ArrayController &list) {
    CopySource copy;
    copy.arranged = list.arrangedObjectsValue();
    copy.sortDescriptors = list.sortDescriptors();
    return copy;
}

AddressListState::Replaced AddressListState::replacing(const ArrayController &list) {
    return Replaced{{list.contentValue(), list.arrangedObjectsValue()}, {}, {}};
}

void AddressListState::keepCopy(Book book, const ArrayController &list, Value &original, Replaced *replaced) {
    if (replaced) {
        replaced->lists.push_back(std::exchange(original, list.arrangedObjectsValue()));
        replaced->copy = std::exchange(copyOf(book), CopySource::of(list));
    } else {
        original = list.arrangedObjectsValue();
        copyOf(book) = CopySource::of(list);
    }
}

void AddressListState::release(Replaced replaced) {
    // Freeing tens of thousands of rows would otherwise be part of the wait for the new ones.
    constexpr size_t kAwayFrom = 8192;  // rows; fewer go here, quicker than starting a thread
    replaced.ids = std::exchange(entryIds_, {});
    size_t rows = 0;
    for (const Value &list : replaced.lists) rows = std::max(rows, list.listValue().size());
    if (letGo_.joinable()) letGo_.join();
    if (rows < kAwayFrom) return;
    try {
        letGo_ = std::thread([gone = std::make_unique<Replaced>(std::move(replaced))]() mutable { gone.reset(); });
    } catch (const std::system_error &) {
        // Without a thread they go here, when `replaced` does.
    }
}

void AddressListState::forgetCopies() {
    pcCopy_ = {};
    deviceCopy_ = {};
}

void AddressListState::forgetAll() {
    forgetCopies();
    entryIds_ = {};
}

const AddressListState::EntryIdIndex &AddressListState::entryIdIndexOf(const ArrayController &list) {
    if (entryIds_.arranged.sharesListWith(list.arrangedObjectsValue())) return entryIds_;
    // A counting sort by id: one pass to count, one to place, in shown order.
    constexpr size_t kIds = size_t{UINT16_MAX} + 1;
    const Value::List &shown = list.arrangedObjects();
    EntryIdIndex index{list.arrangedObjectsValue(), std::vector<uint32_t>(kIds + 1, 0), {}};
    auto idOf = [](const Value &value) -> std::optional<uint16_t> {
        const AddressBookRow *row = addressBookRowOf(value);
        if (!row || row->isGroup()) return std::nullopt;
        return row->id();
    };
    for (const auto &value : shown)
        if (auto id = idOf(value)) ++index.start[size_t{*id} + 1];
    for (size_t i = 0; i < kIds; ++i) index.start[i + 1] += index.start[i];
    index.rows.resize(index.start[kIds]);
    std::vector<uint32_t> next(index.start.begin(), index.start.end() - 1);
    for (size_t at = 0; at < shown.size(); ++at)
        if (auto id = idOf(shown[at])) index.rows[next[*id]++] = static_cast<uint32_t>(at);
    entryIds_ = std::move(index);
    return entryIds_;
}

void AddressListState::prepareSearchTexts(CopySource &source) {
    const Value::List &rows = source.arranged.listValue();
    if (source.names.size() == rows.size() && source.objects.size() == rows.size()) return;
    source.objects = vdz::ui::ListObjects(source.arranged);
    source.names.clear();
    for (const auto &value : rows) {
        // A value that is no row has no name, and an empty text holds no search text.
        const AddressBookRow *row = addressBookRowOf(value);
        source.names.add(row ? std::string_view(row->foldedName()) : std::string_view());
    }
}

void AddressListState::search(Book book, const std::shared_ptr<ArrayController> &list, const Value &originalRows,
                              const std::optional<std::string> &text) {
    if (!list) return;
    CopySource &source = copyOf(book);
    // The copy is normally the arrangement a load left, row for row: then whatever the search
    // keeps is in sort order already, and the rows' prepared names can be searched. A copy
    // set otherwise is searched row by row and sorted as before.
    const Value::List &original = originalRows.listValue(), &arranged = source.arranged.listValue();
    bool inOrder = arranged.size() == original.size() && list->sortDescriptors() == source.sortDescriptors;
    // A copy that shares the arrangement's list is that arrangement without a look at its rows.
    if (inOrder && !originalRows.sharesListWith(source.arranged)) {
        for (size_t i = 0; inOrder && i < original.size(); ++i) {
            const Object *row = original[i].objectPointer();
            inOrder = row ? row == arranged[i].objectPointer() : original[i] == arranged[i];
        }
    }
    const bool everyRow = !text || text->empty();
    Value::List found;
    Value foundInOrder;
    if (inOrder && !everyRow) {
        prepareSearchTexts(source);
        const std::string part = vdz::text::foldCase(*text);
        std::vector<uint32_t> &hits = source.hits;
        if (hits.size() < original.size()) hits.resize(original.size());
        // One thread is enough: a keystroke in a list of 65,535 persons takes well under a
        // millisecond (vdz_picker_bench PickerSearchKeystroke).
        const size_t count = source.names.find(part, hits.data());
        foundInOrder = source.objects.valuesAt(hits.data(), count);
    } else if (!inOrder && everyRow) {
        found = original;
    } else if (!inOrder) {
        // The rows keep their names folded; only the search text is folded here.
        const std::string part = vdz::text::foldCase(*text);
        for (const auto &value : original) {
            const AddressBookRow *row = addressBookRowOf(value);
            if (row && row->foldedName().find(part) != std::string::npos) found.push_back(value);
        }
    }
    list->performBatchUpdates([&] {
        list->removeAllObjects();
        // Every row of a copy that is the arrangement shows that very arrangement again.
        if (inOrder) list->setContentInArrangedOrder(everyRow ? source.arranged : foundInOrder);
        else list->addObjects(found);
    });
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
