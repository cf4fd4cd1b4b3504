#pragma once
// A Qt item model over a table view of the toolkit: rows are the table's content (the list
// controller's arranged objects, which arrive in one batch per change), columns its shown
// columns. Cells are read on demand, so a table of any length costs no widget per row.
#include <QAbstractTableModel>
#include <memory>
#include <vector>

namespace vdz::ui {
class TableView;
class TableColumn;
}  // namespace vdz::ui

namespace vdz::qt {

class TableModel : public QAbstractTableModel {
public:
    explicit TableModel(std::shared_ptr<vdz::ui::TableView> table, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The model's rows or columns changed: one reset, whatever the number of rows.
    void reload();
    const std::vector<std::shared_ptr<vdz::ui::TableColumn>> &shownColumns() const { return columns_; }

private:
    std::shared_ptr<vdz::ui::TableView> table_;
    std::vector<std::shared_ptr<vdz::ui::TableColumn>> columns_;
    int rows_ = 0;
};

}  // namespace vdz::qt
