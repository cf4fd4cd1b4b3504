#pragma once
// What the picker keeps beside its PC and device lists between keystrokes and loads: the
// unfiltered copy each search starts from (with its rows' folded names in one block), the
// index of person rows by entry id for resolving a group's members, and the thread that lets
// go of what a reload replaced.
//
// Contract, under the thread rule of platform/ui/Object.h:
// - Every member function is called on the main thread, by the picker alone; nothing here
//   locks. The lists and controllers handed in are the picker's own, observed and shown.
// - Nothing is made off the main thread here: the copies, the names block and the index are
//   made on it, from arrangements a load already handed over whole.
// - Only what `release` is given may be freed off the main thread, on the one release thread:
//   the replaced lists, the copy and the index it took, which nothing on the main thread
//   reaches any more. A row the main thread still holds stays alive (counts are atomic), and
//   the release thread touches nothing else of it. At most one release runs at a time: the
//   next release and the destructor wait for it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/text/FoldedTexts.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/SortDescriptor.h"
#include "platform/ui/Value.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class AddressListState {
public:
    enum class Book { PC, Device };

    // Where each entry id stands among the person rows of one arrangement.
    struct EntryIdIndex {
        vdz::ui::Value arranged;
        std::vector<uint32_t> start;  // the positions of id i are rows[start[i]] .. rows[start[i + 1]]
        std::vector<uint32_t> rows;   // shown positions, ascending within each id
    };

    // What a reload replaced; `replacing` starts one with the lists the reloaded list holds
    // now, `keepCopy` adds the old copy, `release` the old index.
    struct Replaced;

    AddressListState();
    ~AddressListState();
    AddressListState(const AddressListState &) = delete;
    AddressListState &operator=(const AddressListState &) = delete;

    static Replaced replacing(const vdz::ui::ArrayController &list);
    // After a complete load: `original` (the picker's unfiltered rows of `book`) becomes what
    // `list` shows, and the book's copy is taken from it. The ones before go into `replaced`
    // when given, else they go here.
    void keepCopy(Book book, const vdz::ui::ArrayController &list, vdz::ui::Value &original, Replaced *replaced);
    // Hands `replaced` and the id index to the release thread (small ones go here).
    void release(Replaced replaced);
    // An opening starts without copies; a closing drops the index too.
    void forgetCopies();
    void forgetAll();

    // Made again when the arrangement of `list` changed since the last call.
    const EntryIdIndex &entryIdIndexOf(const vdz::ui::ArrayController &list);
    // Shows in `list` the rows of `original` whose name holds `text` (every row for none).
    void search(Book book, const std::shared_ptr<vdz::ui::ArrayController> &list, const vdz::ui::Value &original,
                const std::optional<std::string> &text);

private:
    // The arrangement an unfiltered copy was taken from and the sort keys it was arranged by:
    // while the copy still holds those rows in that order, a search result keeps its order
    // without a sort.
    // Its rows' folded names lie one after another in one block, made at the first search, so
    // that a keystroke reads one block of memory instead of visiting every row.
    struct CopySource {
        vdz::ui::Value arranged;
        std::vector<vdz::ui::SortDescriptor> sortDescriptors;
        vdz::text::FoldedTexts names;
        vdz::ui::ListObjects objects;  // of arranged, made with names
        // Room for the positions a search finds, one per row, kept for the next search: a
        // keystroke neither asks for it again nor grows it step by step.
        std::vector<uint32_t> hits;

        // The copy of what `list` shows now; its search texts are made at its first search.
        static CopySource of(const vdz::ui::ArrayController &list);
    };
    static void prepareSearchTexts(CopySource &source);
    CopySource &copyOf(Book book) { return book == Book::PC ? pcCopy_ : deviceCopy_; }

    CopySource pcCopy_, deviceCopy_;
    EntryIdIndex entryIds_;
    std::thread letGo_;

public:
    struct Replaced {
        std::vector<vdz::ui::Value> lists;
        CopySource copy;
        EntryIdIndex ids;
    };
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
