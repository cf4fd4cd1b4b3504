/*
 * Edits the name and the members of one fax group. The check boxes are only the view: members_
 * holds the chosen person ids, is changed as boxes are ticked and is what gets saved. Accepting
 * puts the name and the members into a copy of the group, has it checked and passes it to the
 * caller's save function.
 */
#include "apps/addressbook/GroupDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "apps/addressbook/Widgets.h"

namespace vdz::addressbook {

GroupDialog::GroupDialog(QWidget *parent, const pelmora::Group &group, const std::vector<pelmora::Person> &persons,
                         std::function<pelmora::Status(const pelmora::Group &)> save)
    : QDialog(parent), group_(group), save_(std::move(save)), members_(group.members) {
    setObjectName("groupDialog");
    // An id of 0 marks a group that is not stored yet.
    setWindowTitle(group.id ? trText("Edit Group") : trText("New Group"));
    name_ = new QLineEdit(qs(group.name), this);
    name_->setObjectName("name");
    // Not cut where the user cannot see it: the message line says a name is too long.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString &text) {
        const qsizetype most = PELM_NAME_FIELD_SIZE / 2 - 1;
        showError(message_, text.size() > most ? trText("%1 is %2 characters long; it holds at most %3.")
                                                      .arg(trText("The group name")).arg(text.size()).arg(most)
                                                : QString());
    });
    list_ = new QListWidget(this);
    list_->setObjectName("members");
    for (const pelmora::Person &p : persons) {
        auto *item = new QListWidgetItem(qs(p.name + "  (" + p.fax + ")"), list_);
        // The id travels with the item, so memberChanged() needs neither the row nor the text to
        // find the person.
        item->setData(Qt::UserRole, p.id);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        bool member = std::find(members_.begin(), members_.end(), p.id) != members_.end();
        item->setCheckState(member ? Qt::Checked : Qt::Unchecked);
    }
    // Connected only after the list is filled; setting the first check marks would otherwise call
    // memberChanged() before count_ and message_ exist.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) { memberChanged(item); });
    count_ = new QLabel(this);
    count_->setObjectName("count");
    auto *form = new QFormLayout;
    form->addRow(trText("&Name:"), name_);
    form->addRow(trText("&Members:"), list_);
    form->addRow(QString(), count_);
    message_ = layOutDialog(this, form, "save", trText("&Save"));
    showCount();
    resize(440, 420);
}

void GroupDialog::memberChanged(QListWidgetItem *item) {
    auto id = static_cast<uint16_t>(item->data(Qt::UserRole).toUInt());
    auto at = std::find(members_.begin(), members_.end(), id);
    if (item->checkState() == Qt::Checked && at == members_.end()) {
        // The limit is tested before adding, so a group that is just full refuses the next tick
        // but still lets members be removed.
        if (members_.size() >= PELM_MYFAX_GROUP_MAX_MEMBERS) {
            // The record has no room for more; the box goes back as it was.
            QSignalBlocker quiet(list_);
            // With the list's signals blocked, taking the tick back does not enter this method
            // again.
            item->setCheckState(Qt::Unchecked);
            showError(message_, trText("A group holds at most %1 members.").arg(PELM_MYFAX_GROUP_MAX_MEMBERS));
            return;
        }
        members_.push_back(id);
    } else if (item->checkState() != Qt::Checked && at != members_.end()) {
        members_.erase(at);
    }
    showError(message_, QString());
    showCount();
}

void GroupDialog::showCount() {
    count_->setText(trText("%1 of at most %2 members").arg(members_.size()).arg(PELM_MYFAX_GROUP_MAX_MEMBERS));
}

void GroupDialog::accept() {
    // Starting from the original keeps its id and whatever else the dialog does not edit.
    pelmora::Group g = group_;
    g.name = ss(name_->text().trimmed());
    g.members = members_;
    // On a false answer the dialog stays open with the input as it was.
    if (!checkAndSave(message_, pelmora::checkGroup(g, PELM_MYFAX_GROUP_MAX_MEMBERS), [&] { return save_(g); })) return;
    QDialog::accept();
}

}  // namespace vdz::addressbook
