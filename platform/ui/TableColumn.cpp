/*
 * Describes one table column and finds the value of each of its cells. A cell comes from the list
 * delivered by the "value" binding if there has been one, and otherwise from the table's row
 * object by key. Changes to the column's settings or bound values are passed on to the table,
 * which announces them as a change of its columns.
 */
#include "platform/ui/TableColumn.h"

#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"
#include "platform/ui/TableView.h"

namespace vdz::ui {

TableColumn::TableColumn() { setFollowedByFrontEnds(true); }
TableColumn::TableColumn(const std::string &identifier) : identifier_(identifier) { setFollowedByFrontEnds(true); }
TableColumn::~TableColumn() = default;

// The table shows its columns, so a change of one is a change of the table's columns too.
template <class T, class U>
void TableColumn::setAndTell(const std::string &key, T &field, U &&value) {
    changeValueForKey(key, field, std::forward<U>(value));
    // Told after the field is stored, so whoever reacts to the table's announcement reads the new
    // value.
    if (auto t = table_.lock()) t->columnChanged();
}

void TableColumn::setIdentifier(const std::string &identifier) { setAndTell("identifier", identifier_, identifier); }
void TableColumn::setTitle(const std::string &title) { setAndTell("title", title_, title); }
void TableColumn::setWidth(double width) { setAndTell("width", width_, width); }
void TableColumn::setKey(const std::string &key) { setAndTell("key", key_, key); }
void TableColumn::setHidden(bool hidden) { setAndTell("hidden", hidden_, hidden); }

Value TableColumn::valueAtRow(size_t row) const {
    // A bound list wins over the key, and rows past its end are null.
    if (hasValues_) {
        const auto &list = values_.listValue();
        return row < list.size() ? list[row] : Value();
    }
    auto table = table_.lock();
    if (!table) return Value();
    Value object = table->rowObjectAtIndex(row);
    // The identifier stands in for an empty key. With both empty the cell is the row object
    // itself, which suits rows that are plain values; a plain value under a non-empty key gives
    // null.
    const std::string &key = key_.empty() ? identifier_ : key_;
    if (key.empty()) return object;
    if (auto o = object.objectValue()) return o->valueForKeyPath(key);
    return Value();
}

bool TableColumn::acceptsBinding(std::string_view binding) const {
    return binding == "value" || Object::acceptsBinding(binding);
}

void TableColumn::applyBindingValue(const std::string &binding, const Value &value) {
    if (binding == "value") {
        willChangeValueForKey("values");
        values_ = value;
        // Separates a column bound to an empty list from one never bound: the first has no cells,
        // the second reads row objects.
        hasValues_ = true;
        didChangeValueForKey("values");
        if (auto t = table_.lock()) t->columnChanged();
    } else {
        Object::applyBindingValue(binding, value);
    }
}

void TableColumn::describeKind(ClassRegistry &r) {
    r.define<TableColumn>(kTableColumnClassName)
        .summary("a column of a table: a header title and the key read from each row")
        .attribute("identifier", "identifier", &TableColumn::identifier, &TableColumn::setIdentifier)
        .attribute("title", "title", &TableColumn::title, &TableColumn::setTitle)
        .attribute("width", "width", &TableColumn::width, &TableColumn::setWidth)
        .attribute("key", "key", &TableColumn::key, &TableColumn::setKey)
        .attribute("hidden", "hidden", &TableColumn::isHidden, &TableColumn::setHidden);
}

}  // namespace vdz::ui
