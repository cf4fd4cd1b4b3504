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

// Qt counts UTF-16 units, as the record fields do. A longer text is not cut where the user
// cannot see it (a paste): the message line says how long it is and Save refuses it.
QLineEdit *field(QWidget *parent, const char *name, const std::string &text) {
    auto *edit = new QLineEdit(qs(text), parent);
    edit->setObjectName(name);
    return edit;
}

}  // namespace

PersonDialog::PersonDialog(QWidget *parent, const pelmora::Person &person,
                           std::function<pelmora::Status(const pelmora::Person &)> save)
    : QDialog(parent), person_(person), save_(std::move(save)) {
    setObjectName("personDialog");
    setWindowTitle(person.id ? trText("Edit Person") : trText("New Person"));
    name_ = field(this, "name", person.name);
    fax_ = field(this, "fax", person.fax);
    company_ = field(this, "company", person.company);
    note_ = new QPlainTextEdit(qs(person.note), this);
    note_->setObjectName("note");
    note_->setTabChangesFocus(true);
    note_->setFixedHeight(80);
    auto *form = new QFormLayout;
    form->addRow(trText("&Name:"), name_);
    form->addRow(trText("Fa&x number:"), fax_);
    form->addRow(trText("&Company:"), company_);
    form->addRow(trText("N&ote:"), note_);
    message_ = layOutDialog(this, form, "save", trText("&Save"));
    setMinimumWidth(420);
    const std::pair<QLineEdit *, std::pair<const char *, int>> limits[] = {
        {name_, {"The name", PELM_NAME_FIELD_SIZE}},
        {fax_, {"The fax number", PELM_FAX_FIELD_SIZE}},
        {company_, {"The company", PELM_COMPANY_FIELD_SIZE}}};
    for (const auto &[edit, limit] : limits) {
        connect(edit, &QLineEdit::textChanged, this, [this] { sayLengths(); });
        limits_.push_back({edit, limit.first, limit.second / 2 - 1});
    }
    sayLengths();
}

void PersonDialog::sayLengths() {
    for (const auto &l : limits_) {
        const auto length = l.edit->text().size();
        if (length > l.most)
            return showError(message_, trText("%1 is %2 characters long; it holds at most %3.")
                                           .arg(trText(l.what)).arg(length).arg(l.most));
    }
    showError(message_, QString());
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
