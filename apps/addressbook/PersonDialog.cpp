#include "apps/addressbook/PersonDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>

#include "apps/addressbook/Widgets.h"

namespace vdz::addressbook {
namespace {

// Qt counts UTF-16 units, as the record fields do.
QLineEdit *field(QWidget *parent, const char *name, const std::string &text, int fieldSize) {
    auto *edit = new QLineEdit(qs(text), parent);
    edit->setObjectName(name);
    edit->setMaxLength(fieldSize / 2 - 1);
    return edit;
}

}  // namespace

PersonDialog::PersonDialog(QWidget *parent, const pelmora::Person &person,
                           std::function<pelmora::Status(const pelmora::Person &)> save)
    : QDialog(parent), person_(person), save_(std::move(save)) {
    setObjectName("personDialog");
    setWindowTitle(person.id ? tr("Edit Person") : tr("New Person"));
    name_ = field(this, "name", person.name, PELM_NAME_FIELD_SIZE);
    fax_ = field(this, "fax", person.fax, PELM_FAX_FIELD_SIZE);
    company_ = field(this, "company", person.company, PELM_COMPANY_FIELD_SIZE);
    note_ = new QPlainTextEdit(qs(person.note), this);
    note_->setObjectName("note");
    note_->setTabChangesFocus(true);
    note_->setFixedHeight(80);
    auto *form = new QFormLayout;
    form->addRow(tr("Name:"), name_);
    form->addRow(tr("Fax number:"), fax_);
    form->addRow(tr("Company:"), company_);
    form->addRow(tr("Note:"), note_);
    message_ = layOutDialog(this, form, "save", tr("Save"));
    setMinimumWidth(420);
}

void PersonDialog::accept() {
    pelmora::Person p = person_;
    p.name = ss(name_->text().trimmed());
    p.fax = ss(fax_->text().trimmed());
    p.company = ss(company_->text());
    p.note = ss(note_->toPlainText());
    p.written = static_cast<int64_t>(std::time(nullptr));
    // The note has no length limit of its own while typing; the book's rule says why.
    if (!checkAndSave(message_, pelmora::checkPerson(p), [&] { return save_(p); })) return;
    QDialog::accept();
}

}  // namespace vdz::addressbook
