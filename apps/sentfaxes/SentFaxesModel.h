#pragma once
// The device's faxes as the Sent Faxes window lists them: one row per fax, newest first, with
// its time, document, sender and what became of its recipients; optionally only the faxes
// with a recipient that failed. Rows are kept as indexes into the list, so that a filter of
// ten thousand faxes is one pass and the view asks only for the rows it shows.
#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "pelmora/core/SentFax.h"

namespace vdz::sentfaxes {

class SentFaxesModel : public QAbstractTableModel {
public:
    enum Column { Received, Document, Sender, Recipients, ColumnCount };

    void setFaxes(std::vector<pelmora::SentFax> faxes);
    void setOnlyFailed(bool only);
    // Puts one fax back as the device now tells it (after a cancel or a send again); under the
    // filter it leaves, or joins, the rows shown.
    void update(const pelmora::SentFax &fax);

    const pelmora::SentFax *faxAt(int row) const;
    int rowOf(const std::string &id) const;  // -1 when not shown
    bool onlyFailed() const { return onlyFailed_; }
    size_t total() const { return faxes_.size(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // "2 of 4 sent; failed: Branch Office", or the time a delayed fax waits for.
    static QString summary(const pelmora::SentFax &fax);

private:
    void refilter();
    std::vector<pelmora::SentFax> faxes_;
    std::vector<int> shown_;
    bool onlyFailed_ = false;
};

}  // namespace vdz::sentfaxes
