/*
 * Presents the sent faxes as a flat table, with an optional filter for those that have a failed
 * recipient. faxes_ holds the whole list and shown_ the indexes of the visible ones in ascending
 * order, so a row number always goes through shown_. setFaxes() and setOnlyFailed() rebuild shown_
 * within a model reset, while update() changes one fax and signals only its row.
 */
#include "apps/sentfaxes/SentFaxesModel.h"

#include <algorithm>

#include "apps/sentfaxes/SentFaxesTexts.h"

namespace vdz::sentfaxes {
namespace {

QString qs(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// One aborted transmission is enough, even if the other recipients got the fax.
bool failed(const pelmora::SentFax &f) { return f.count(pelmora::Transmission::Aborted) > 0; }

// "2030-01-07T08:00:00Z" as the user reads a time: "2030-01-07 08:00".
QString shownTime(const std::string &utc) {
    // Both parts together need 16 characters; anything shorter is shown as it came. The time stays
    // in UTC.
    if (utc.size() < 16) return qs(utc);
    return qs(utc.substr(0, 10) + " " + utc.substr(11, 5));
}

}  // namespace

void SentFaxesModel::setFaxes(std::vector<pelmora::SentFax> faxes) {
    beginResetModel();
    faxes_ = std::move(faxes);
    refilter();
    endResetModel();
}

void SentFaxesModel::setOnlyFailed(bool only) {
    // A reset makes views drop their selection, so an unchanged filter causes none.
    if (only == onlyFailed_) return;
    beginResetModel();
    onlyFailed_ = only;
    refilter();
    endResetModel();
}

// Must run between beginResetModel() and endResetModel(), since it changes the rows without
// signalling.
void SentFaxesModel::refilter() {
    shown_.clear();
    shown_.reserve(faxes_.size());
    for (size_t i = 0; i < faxes_.size(); ++i)
        if (!onlyFailed_ || failed(faxes_[i])) shown_.push_back(static_cast<int>(i));
}

// A fax whose id is not in the list is ignored, not added.
void SentFaxesModel::update(const pelmora::SentFax &fax) {
    for (size_t i = 0; i < faxes_.size(); ++i) {
        if (faxes_[i].id != fax.id) continue;
        faxes_[i] = fax;
        const int at = static_cast<int>(i);
        // Rows stay in the list's order: where the fax stands, or would stand, among those shown.
        const auto place = std::lower_bound(shown_.begin(), shown_.end(), at);
        // With shown_ {0, 2, 5} and fax 3, the place is row 2; inserting there gives {0, 2, 3, 5}
        // and keeps the order that lower_bound relies on.
        const int row = static_cast<int>(place - shown_.begin());
        const bool shown = place != shown_.end() && *place == at;
        // Under "Only failed" a fax sent again to its failed recipients has none failed now and
        // leaves the list, as it would on the filter's next pass.
        const bool belongs = !onlyFailed_ || failed(faxes_[i]);
        if (shown && belongs) {
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
        } else if (shown) {
            // Qt requires the begin call before the rows change and the end call after it.
            beginRemoveRows({}, row, row);
            shown_.erase(place);
            endRemoveRows();
        } else if (belongs) {
            beginInsertRows({}, row, row);
            shown_.insert(place, at);
            endInsertRows();
        }
        return;
    }
}

// The pointer leads into faxes_, so it must not be kept across setFaxes().
const pelmora::SentFax *SentFaxesModel::faxAt(int row) const {
    if (row < 0 || row >= static_cast<int>(shown_.size())) return nullptr;
    return &faxes_[static_cast<size_t>(shown_[static_cast<size_t>(row)])];
}

// Also -1 for a fax that the filter hides.
int SentFaxesModel::rowOf(const std::string &id) const {
    for (size_t r = 0; r < shown_.size(); ++r)
        if (faxes_[static_cast<size_t>(shown_[r])].id == id) return static_cast<int>(r);
    return -1;
}

int SentFaxesModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int SentFaxesModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString SentFaxesModel::summary(const pelmora::SentFax &f) {
    using pelmora::Transmission;
    // Once any recipient is no longer pending, the counts are shown instead, such as "2 of 3 sent;
    // failed: Office".
    if (f.delayedTime && f.count(Transmission::Pending) == f.recipients.size())
        return sfText("to be sent at %1").arg(qs(*f.delayedTime));
    QString text = sfText("%1 of %2 sent").arg(f.count(Transmission::Completed)).arg(f.recipients.size());
    QStringList names;
    for (const auto &r : f.recipients)
        if (r.status == Transmission::Aborted) names << qs(r.name);
    if (!names.isEmpty()) text += "; " + sfText("failed: %1").arg(names.join(", "));
    return text;
}

QVariant SentFaxesModel::data(const QModelIndex &index, int role) const {
    const pelmora::SentFax *f = faxAt(index.row());
    if (!f || role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case Received: return shownTime(f->received);
    case Document: return qs(f->document);
    case Sender: return f->senderName ? qs(*f->senderName) : QString();
    case Recipients: return summary(*f);
    }
    return {};
}

QVariant SentFaxesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Indexed by column number, so the order must follow the columns.
    static const char *const titles[] = {"Received", "Document", "Sender", "Recipients"};
    return section >= 0 && section < ColumnCount ? sfText(titles[section]) : QVariant();
}

}  // namespace vdz::sentfaxes
