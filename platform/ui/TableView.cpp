/*
 * Shows rows in columns and keeps the selection as sorted, distinct row indexes. Rows come from
 * the content, or from the columns' own bound lists when there is no content. The user methods
 * check a gesture, change the state, push the selection to its binding and then send the action,
 * whereas the program's setters and incoming binding values change the state without pushing or
 * sending. Sorting is not done here: a header click gives the bound list controller a new sort
 * descriptor. The driver's steps are checked against the same limits before they reach the user
 * methods.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/ui/ArrayController.h"
#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"
#include "platform/ui/TextRenderer.h"

namespace vdz::ui {

TableView::TableView() = default;

TableView::~TableView() {
    // Columns may be held elsewhere; once cut off they read no rows, and their changes are told to
    // no table.
    for (auto &c : columns_) c->table_.reset();
}

// Called by a column after it changed. The empty pair announces the columns anew although the list
// of columns stays as it is.
void TableView::columnChanged() {
    willChangeValueForKey("tableColumns");
    didChangeValueForKey("tableColumns");
}

void TableView::addTableColumn(const std::shared_ptr<TableColumn> &column) {
    if (!column) return;
    willChangeValueForKey("tableColumns");
    // The link lets the column read row objects and report its changes. Taking it requires the
    // table to be owned by a shared_ptr.
    column->table_ = std::static_pointer_cast<TableView>(shared_from_this());
    columns_.push_back(column);
    didChangeValueForKey("tableColumns");
}

void TableView::removeTableColumn(const std::shared_ptr<TableColumn> &column) {
    auto it = std::find(columns_.begin(), columns_.end(), column);
    if (it == columns_.end()) return;
    willChangeValueForKey("tableColumns");
    (*it)->table_.reset();
    columns_.erase(it);
    didChangeValueForKey("tableColumns");
}

std::shared_ptr<TableColumn> TableView::tableColumnWithIdentifier(const std::string &identifier) const {
    for (const auto &c : columns_)
        if (c->identifier() == identifier) return c;
    return nullptr;
}

void TableView::setContent(const Value &rows) {
    // Anything but a list becomes an empty list, so the stored content is a list whatever a
    // binding delivers.
    changeValueForKey("content", content_, rows.isList() ? rows : Value(Value::List{}));
    // Rows that went take their selection with them.
    std::vector<size_t> kept;
    // Selection goes by position, not by row object: with rows 1 and 4 selected, new content of
    // three rows keeps 1, whatever object is now there.
    for (size_t r : selection_)
        if (r < content().size()) kept.push_back(r);
    if (kept != selection_) setSelection(std::move(kept));
}

int64_t TableView::numberOfRows() const {
    // A table whose rows come from its columns' bindings only has as many rows as they give.
    if (!content().empty() || isBound("content")) return static_cast<int64_t>(content().size());
    // The longest bound list sets the count: lists of 3 and 5 values give 5 rows, and the shorter
    // column shows null in the last two. A table bound to empty content never gets here and has no
    // rows.
    size_t n = 0;
    for (const auto &c : columns_)
        if (c->hasValues_) n = std::max(n, c->values_.listValue().size());
    return static_cast<int64_t>(n);
}

Value TableView::rowObjectAtIndex(size_t row) const { return row < content().size() ? content()[row] : Value(); }

Value TableView::valueForColumn_row(const TableColumn &column, size_t row) const { return column.valueAtRow(row); }

// Sorting and dropping duplicates first makes the comparison with the current selection
// meaningful, so {2, 0, 2} over {0, 2} announces nothing. Callers check the range; it is not
// checked here.
void TableView::setSelection(std::vector<size_t> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows == selection_) return;
    changeValueForKey("selectedRowIndexes", selection_, std::move(rows));
}

void TableView::selectRowIndexes_byExtendingSelection(const std::vector<size_t> &rows, bool extend) {
    size_t n = static_cast<size_t>(numberOfRows());
    // Extending starts from the present selection, otherwise from none. Requested rows past the
    // end are dropped one by one, unlike in userSelectRows, which refuses the whole request.
    std::vector<size_t> out = extend ? selection_ : std::vector<size_t>{};
    for (size_t r : rows)
        if (r < n) out.push_back(r);
    // With single selection the row asked for last wins: extending {1} by 4 leaves {4}. This must
    // happen before setSelection sorts the rows, or the highest would win instead.
    if (!multiple_ && out.size() > 1) out = {out.back()};
    setSelection(std::move(out));
}

void TableView::deselectAll() { setSelection({}); }

void TableView::setAllowsMultipleSelection(bool allows) {
    changeValueForKey("allowsMultipleSelection", multiple_, allows);
}

void TableView::setAllowsEmptySelection(bool allows) {
    changeValueForKey("allowsEmptySelection", allowsEmpty_, allows);
}

void TableView::setDoubleAction(const std::string &action) {
    changeValueForKey("doubleAction", doubleAction_, action);
}

namespace {
// Bindings carry plain values, so the row numbers go out as a list of signed integers.
Value indexList(const std::vector<size_t> &rows) {
    Value::List out;
    for (size_t r : rows) out.emplace_back(static_cast<int64_t>(r));
    return Value(std::move(out));
}
}  // namespace

// A request is taken whole or refused whole: a disabled table, a row past the end, several rows
// under single selection or a forbidden empty selection returns false with nothing changed.
bool TableView::userSelectRows(const std::vector<size_t> &rows) {
    if (!isEffectivelyEnabled()) return false;
    size_t n = static_cast<size_t>(numberOfRows());
    for (size_t r : rows)
        if (r >= n) return false;
    if (!multiple_ && rows.size() > 1) return false;
    if (rows.empty() && !allowsEmpty_) return false;
    // The clicked row follows the order of the request, not the sorted selection: {5, 2} selects 2
    // and 5 with 2 as the clicked row.
    clickedRow_ = rows.empty() ? -1 : static_cast<int64_t>(rows.back());
    setSelection(rows);
    // Pushed before the action, so that a handler reading the bound selection finds the new one.
    // Both happen even if the same rows were selected already.
    pushBindingValue("selectionIndexes", indexList(selection_));
    sendAction();
    return true;
}

bool TableView::userDoubleClickRow(int64_t row) {
    if (!isEffectivelyEnabled()) return false;
    // Row -1 stands for the header and is accepted; anything lower or past the end is refused.
    if (row < -1 || row >= numberOfRows()) return false;
    clickedRow_ = row;
    // On a row, the double click first selects it and sends the plain action, as a single click
    // would. On the header the selection is left alone and just the double action goes out, with
    // the clicked row at -1 to tell the cases apart.
    if (row >= 0) {
        setSelection({static_cast<size_t>(row)});
        pushBindingValue("selectionIndexes", indexList(selection_));
        sendAction();
    }
    if (!doubleAction_.empty()) sendAction_to(doubleAction_, target());
    return true;
}

// Hidden columns are left out, so a shown index can differ from the position in the full list:
// with the first of three hidden, shown index 0 is the second column.
std::vector<std::shared_ptr<TableColumn>> TableView::shownColumns() const {
    std::vector<std::shared_ptr<TableColumn>> out;
    for (const auto &c : columns_)
        if (!c->isHidden()) out.push_back(c);
    return out;
}

std::string TableView::sortKeyOfColumn(size_t shownIndex) const {
    auto shown = shownColumns();
    if (shownIndex >= shown.size()) return {};
    const auto &column = shown[shownIndex];
    if (!column->key().empty()) return column->key();
    // Without a key the sort key is taken from the value binding, as the part after the arranged
    // objects: "destinations.arrangedObjects.name" gives "name". A path without that part gives an
    // empty key, which means the column cannot sort.
    const std::string path = column->boundKeyPathForBinding("value");
    const std::string arranged = "arrangedObjects.";
    auto at = path.find(arranged);
    return at == std::string::npos ? std::string() : path.substr(at + arranged.size());
}

bool TableView::userSortByColumn(size_t shownIndex) {
    if (!isEffectivelyEnabled()) return false;
    // Sorting needs the content bound to an ArrayController, since that is what arranges the rows;
    // otherwise the click is refused.
    auto list = std::dynamic_pointer_cast<ArrayController>(boundObjectForBinding("content"));
    std::string key = sortKeyOfColumn(shownIndex);
    if (!list || key.empty()) return false;
    bool ascending = true;
    // A click on the column that leads the present order reverses it, and another key starts
    // ascending. The direction is read from the list and not from this table, so a sort set by the
    // program counts too.
    if (!list->sortDescriptors().empty() && list->sortDescriptors().front().key == key)
        ascending = !list->sortDescriptors().front().ascending;
    // Replaces the whole list of descriptors, so earlier sort columns do not remain as secondary
    // criteria.
    list->setSortDescriptors({SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive(key, ascending)});
    willChangeValueForKey("sortedColumn");
    // Kept as a shown index, the same numbering the tree text uses to place the sort indicator.
    sortedColumn_ = static_cast<int64_t>(shownIndex);
    sortedAscending_ = ascending;
    didChangeValueForKey("sortedColumn");
    return true;
}

bool TableView::acceptsBinding(std::string_view binding) const {
    return binding == "content" || binding == "selectionIndexes" || Control::acceptsBinding(binding);
}

void TableView::applyBindingValue(const std::string &binding, const Value &value) {
    if (binding == "content") {
        setContent(value);
    } else if (binding == "selectionIndexes") {
        // Indexes that match no row are dropped: with three rows, [0, 5] selects 0. The content
        // therefore has to arrive before the selection. Negatives are tested before the cast,
        // which would turn them into huge row numbers.
        std::vector<size_t> rows;
        for (const auto &v : value.listValue())
            if (v.integerValue() >= 0 && v.integerValue() < numberOfRows()) rows.push_back(static_cast<size_t>(v.integerValue()));
        setSelection(std::move(rows));
    } else {
        Control::applyBindingValue(binding, value);
    }
}

void TableView::describeKind(ClassRegistry &r) {
    r.define<TableView, Control>(kTableViewClassName)
        .summary("rows of a list controller in columns; a header click sorts the list")
        .treeText([](const TableView &table) {
            std::string line = " columns=[";
            auto shown = table.shownColumns();
            for (size_t i = 0; i < shown.size(); ++i) {
                if (i) line += ", ";
                line += TextRenderer::quote(shown[i]->title());
                // The header's sort indicator, once the user sorted by the column.
                if (static_cast<int64_t>(i) == table.sortedColumn()) line += table.sortedAscending() ? " ascending" : " descending";
            }
            line += "] rows=" + std::to_string(table.numberOfRows()) + " selection=[";
            bool first = true;
            for (size_t r : table.selectedRowIndexes()) {
                if (!first) line += ", ";
                first = false;
                line += std::to_string(r);
            }
            return line + "]";
        })
        .takesLabel()
        .property("numberOfRows", &TableView::numberOfRows)
        .property("selectedRow", &TableView::selectedRow)
        .property("clickedRow", &TableView::clickedRow)
        .property("selectedRowIndexes", [](const TableView &t) { return kinds::indexes(t.selectedRowIndexes()); })
        .property("doubleAction", &TableView::doubleAction, &TableView::setDoubleAction, kinds::kSelf)
        .layoutAction("doubleAction", &TableView::setDoubleAction)
        .attribute("allowsMultipleSelection", "allowsMultipleSelection", &TableView::allowsMultipleSelection, &TableView::setAllowsMultipleSelection)
        .attribute("allowsEmptySelection", "allowsEmptySelection", &TableView::allowsEmptySelection, &TableView::setAllowsEmptySelection)
        .layoutChildren<TableColumn>("columns", "a table column", kTableColumnClassName, &TableView::addTableColumn)
        .userAction({.verb = "rows",
                     .args = {{"indexes", StepArg::Indexes}},
                     .noun = "a table",
                     .resolve =
                         [](const StepCheck &s, UserAct &a) {
                             auto &table = static_cast<TableView &>(*a.control);
                             // A negative index becomes a huge size_t here and is then caught by
                             // the test for rows past the end.
                             for (const auto &r : s["indexes"]) a.rows.push_back(static_cast<size_t>(r.get<int64_t>()));
                             size_t n = static_cast<size_t>(table.numberOfRows());
                             bool beyond = std::any_of(a.rows.begin(), a.rows.end(), [n](size_t r) { return r >= n; });
                             bool several = !table.allowsMultipleSelection() && a.rows.size() > 1;
                             bool none = a.rows.empty() && !table.allowsEmptySelection();
                             // These are the limits userSelectRows keeps. They are tested
                             // beforehand because perform drops its result, and a refusal there
                             // would pass unnoticed.
                             if (!beyond && !several && !none) return;
                             std::string why = "it has " + std::to_string(n) + " rows";
                             // The later reason replaces the earlier one, so a request with
                             // several rows, one of them past the end, is reported as too many
                             // rows.
                             if (several) why = "it takes one row at a time";
                             if (none) why = "it keeps at least one row selected";
                             s.fail("rows that " + TextRenderer::quote(table.identifier()) + " can select", why);
                         },
                     .perform = [](const UserAct &a) { static_cast<TableView &>(*a.control).userSelectRows(a.rows); }})
        .userAction({.verb = "doubleClick",
                     .args = {{"row", StepArg::Integer}},
                     .noun = "a table",
                     .resolve =
                         [](const StepCheck &s, UserAct &a) {
                             auto &table = static_cast<TableView &>(*a.control);
                             a.index = s["row"].get<int64_t>();
                             // The same range as in userDoubleClickRow, with -1 let through for
                             // the header.
                             if (a.index < -1 || a.index >= table.numberOfRows())
                                 s.fail("a row of " + TextRenderer::quote(table.identifier()) + " or -1 for its header",
                                        "it has " + std::to_string(table.numberOfRows()) + " rows");
                         },
                     .perform = [](const UserAct &a) { static_cast<TableView &>(*a.control).userDoubleClickRow(a.index); }})
        .userAction({.verb = "sort",
                     .args = {{"column", StepArg::Integer}},
                     .noun = "a table",
                     .resolve =
                         [](const StepCheck &s, UserAct &a) {
                             auto &table = static_cast<TableView &>(*a.control);
                             a.index = s["column"].get<int64_t>();
                             size_t shown = table.shownColumns().size();
                             if (a.index < 0 || static_cast<size_t>(a.index) >= shown)
                                 s.fail("a shown column of " + TextRenderer::quote(table.identifier()), "it shows " + std::to_string(shown));
                             // Repeats the two conditions of userSortByColumn, a sort key and a
                             // bound list controller, so that a column that cannot sort fails with
                             // a reason.
                             if (table.sortKeyOfColumn(static_cast<size_t>(a.index)).empty() ||
                                 !std::dynamic_pointer_cast<ArrayController>(table.boundObjectForBinding("content")))
                                 s.fail("a column of " + TextRenderer::quote(table.identifier()) + " that sorts its list",
                                        "it has no key or the table no list controller");
                         },
                     .perform = [](const UserAct &a) { static_cast<TableView &>(*a.control).userSortByColumn(static_cast<size_t>(a.index)); }});
}

}  // namespace vdz::ui
