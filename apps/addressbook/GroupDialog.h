#pragma once
// Adding or editing a group: its name and its members, chosen from the book's persons, at
// most as many as the group record has room for.
#include <QDialog>
#include <functional>
#include <vector>

#include "pelmora/core/Entries.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace vdz::addressbook {

class GroupDialog : public QDialog {
public:
    GroupDialog(QWidget *parent, const pelmora::Group &group, const std::vector<pelmora::Person> &persons,
                std::function<pelmora::Status(const pelmora::Group &)> save);

    void accept() override;
    std::vector<uint16_t> members() const { return members_; }

private:
    void memberChanged(QListWidgetItem *item);
    void showCount();

    pelmora::Group group_;
    std::function<pelmora::Status(const pelmora::Group &)> save_;
    std::vector<uint16_t> members_;  // in the order they joined
    QLineEdit *name_;
    QListWidget *list_;
    QLabel *count_, *message_;
};

}  // namespace vdz::addressbook
