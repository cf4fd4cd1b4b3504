/*
 * Presents a toolkit table to Qt views as a flat grid. Each reload takes a snapshot of the visible
 * columns and the row count, which the other methods answer from, while cell text is fetched from
 * the table on request. The constructor already reloads, so the table must not be null.
 */
#include "frontends/qt/TableModel.h"

#include "platform/ui/TableView.h"

namespace vdz::qt {

TableModel::TableModel(std::shared_ptr<vdz::ui::TableView> table, QObject *parent)
    : QAbstractTableModel(parent), table_(std::move(table)) {
    reload();
}

void TableModel::reload() {
    beginResetModel();
    columns_.clear();
    // Qt's column numbers count shown columns only: with A, a hidden B and C, column 1 is C.
    for (const auto &c : table_->tableColumns())
        if (!c->isHidden()) columns_.push_back(c);
    // Kept rather than asked anew, so the count a view sees changes only inside a reset.
    rows_ = static_cast<int>(table_->numberOfRows());
    endResetModel();
}

int TableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : rows_; }

int TableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : static_cast<int>(columns_.size()); }

QVariant TableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= static_cast<int>(columns_.size())) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole) return {};
    auto value = table_->valueForColumn_row(*columns_[index.column()], static_cast<size_t>(index.row()));
    return QString::fromStdString(value.stringValue());
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(columns_.size()))
        return {};
    return QString::fromStdString(columns_[section]->title());
}

}  // namespace vdz::qt
