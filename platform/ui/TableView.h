#pragma once
// A table view: columns with header titles, rows from its "content" binding (a list
// controller's arrangedObjects), a selection of rows in shown order ("selectionIndexes"
// binding), a clicked row, and a double action.
//
// Ownership: the table holds its columns (a column knows its table weakly) and reads its rows
// from the bound list, which it holds weakly like every bound object. Rows count from 0 in
// shown order; -1 is "none" (and for a clicked row, the header). Failure: the user's
// selection or double click of rows the table does not have changes nothing and answers false.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/TableColumn.h"

namespace vdz::ui {

class ClassRegistry;

class TableView : public Control {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    TableView();
    ~TableView() override;

    const std::vector<std::shared_ptr<TableColumn>> &tableColumns() const { return columns_; }
    void addTableColumn(const std::shared_ptr<TableColumn> &column);
    void removeTableColumn(const std::shared_ptr<TableColumn> &column);
    std::shared_ptr<TableColumn> tableColumnWithIdentifier(const std::string &identifier) const;

    // The rows as the content binding gives them (or as set), in shown order.
    const Value::List &content() const { return content_.listValue(); }
    void setContent(const Value &rows);
    int64_t numberOfRows() const;
    // The row object (shown order); null past the end.
    Value rowObjectAtIndex(size_t row) const;
    Value valueForColumn_row(const TableColumn &column, size_t row) const;

    const std::vector<size_t> &selectedRowIndexes() const { return selection_; }
    // -1 when nothing is selected, else the first selected row.
    int64_t selectedRow() const { return selection_.empty() ? -1 : static_cast<int64_t>(selection_.front()); }
    int64_t numberOfSelectedRows() const { return static_cast<int64_t>(selection_.size()); }
    // Rows past the end are dropped; without multiple selection only the last one stays.
    void selectRowIndexes_byExtendingSelection(const std::vector<size_t> &rows, bool extend);
    void deselectAll();

    bool allowsMultipleSelection() const { return multiple_; }
    void setAllowsMultipleSelection(bool allows);
    bool allowsEmptySelection() const { return allowsEmpty_; }
    void setAllowsEmptySelection(bool allows);

    // The row of the last click, -1 for the header (and before any click).
    int64_t clickedRow() const { return clickedRow_; }
    const std::string &doubleAction() const { return doubleAction_; }
    void setDoubleAction(const std::string &action);

    // The user's side. Selecting rows (shown order) sets the selection, hands it to the
    // "selectionIndexes" binding and sends the action. A double click on a row selects it and
    // sends the double action; on the header (row -1) it only sends the double action. False
    // when a row is out of range, several rows are given to a single-selection table, or the
    // table is disabled.
    bool userSelectRows(const std::vector<size_t> &rows);
    bool userDoubleClickRow(int64_t row);

    // The shown columns, in order (a header shows these).
    std::vector<std::shared_ptr<TableColumn>> shownColumns() const;
    // The key a header click on the shown column sorts by: its "key", or the key after
    // "arrangedObjects." of its value binding; empty when the column cannot sort.
    std::string sortKeyOfColumn(size_t shownIndex) const;
    // A click on a shown column's header: the list controller behind the content binding is
    // sorted by the column's key, the other way round when it already was sorted by it first.
    // False when the table is disabled, the column is not shown or cannot sort, or no list
    // controller is bound.
    bool userSortByColumn(size_t shownIndex);
    // The shown column the user last sorted by (-1: none) and its direction, as a header's
    // sort indicator shows them.
    int64_t sortedColumn() const { return sortedColumn_; }
    bool sortedAscending() const { return sortedAscending_; }

    bool acceptsBinding(std::string_view binding) const override;

protected:
    void applyBindingValue(const std::string &binding, const Value &value) override;

private:
    friend class TableColumn;
    void columnChanged();
    void setSelection(std::vector<size_t> rows);
    std::vector<std::shared_ptr<TableColumn>> columns_;
    Value content_{Value::List{}};
    std::vector<size_t> selection_;
    int64_t sortedColumn_ = -1;
    bool sortedAscending_ = true;
    bool multiple_ = false;
    bool allowsEmpty_ = true;
    int64_t clickedRow_ = -1;
    std::string doubleAction_;
};

}  // namespace vdz::ui
