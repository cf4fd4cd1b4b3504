#pragma once
// Rows sorted as a list controller sorts them, made away from the controller: a long load can
// sort its parts on other threads while it reads, join them, and hand the result to the
// controller, which then shows it without sorting again.
//
// Each row's keys are read (and folded) once, when the arrangement is made, in the ranks of
// SortDescriptor::compareValues; rows that are a SortKeySource hand their ready texts. A join
// keeps the keys of both parts and merges them: it neither reads a row's keys again nor copies
// a row. A join costs one comparison per row of both parts, so many parts are best joined in
// pairs of about equal size (as a tree), not one after the other into a growing whole.
//
// Threads: making and joining touch nothing but the arrangement and its rows (the class of
// each row that is a SortKeySource is looked up per arrangement; folding keeps its state per
// thread). Reading a key of a row that is no SortKeySource goes through key-value coding, which
// remembers the row's class in the row: no other thread may use those rows meanwhile.
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/ui/SortDescriptor.h"
#include "platform/ui/Value.h"

namespace vdz::ui {

class ArrayController;

// Rows in the order an ArrayController with `descriptors` shows them, made away from the
// controller, so that a long load can sort its parts on other threads while it reads.
// Each row has a place, its index in the content as a whole; rows whose keys all agree
// stand in the order of their places. Joining the arrangements of the parts of a content,
// in any order, therefore gives exactly the controller's arrangement of the whole.
// An arrangement may be made and joined on any thread, while no other thread uses its rows.
class Arrangement {
public:
    Arrangement();
    // `rows` take the places firstPlace, firstPlace + 1, ...
    Arrangement(const std::vector<SortDescriptor> &descriptors, Value::List rows, size_t firstPlace);
    Arrangement(Arrangement &&) noexcept;
    Arrangement &operator=(Arrangement &&) noexcept;
    ~Arrangement();
    // Both joined (made under equal descriptors; an empty one joins anything). Joining two
    // non-empty arrangements made under different descriptors is a fault of the caller:
    // std::invalid_argument, and both are lost.
    static Arrangement joined(Arrangement a, Arrangement b);
    size_t size() const;
    bool empty() const;
    const std::vector<SortDescriptor> &descriptors() const;
    // The rows in order; leaves the arrangement empty.
    Value::List takeRows();

private:
    friend class ArrayController;
    struct Entry;
    struct Block;
    // The rows in the order of their places; leaves the arrangement empty.
    Value::List takeRowsInPlaceOrder();
    // `rows` arranged without taking them: the content itself when it is in order, else a list
    // of its rows in order.
    static Value::List arranged(const std::vector<SortDescriptor> &descriptors, const Value::List &rows);
    // Makes the keys and entries of `rows` and sorts the entries; answers whether that changed
    // their order.
    bool sortEntries(const Value::List &rows, size_t firstPlace);

    std::vector<SortDescriptor> descriptors_;
    // The rows in order, and beside each its entry: its place and where its keys are.
    Value::List rows_;
    std::vector<Entry> entries_;
    // The keys, and the texts and lists made for them, of every part joined in: each block
    // stays where it is while the arrangement moves or joins.
    std::vector<std::unique_ptr<Block>> blocks_;
};

}  // namespace vdz::ui
