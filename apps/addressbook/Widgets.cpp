/*
 * Supplies the message line and common frame of the editor's dialogs, and the check-then-save step
 * that reports its failures in that line.
 */
#include "apps/addressbook/Widgets.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vdz::addressbook {

QLabel *makeMessageLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName("message");
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->hide();
    return label;
}

void showError(QLabel *label, const QString &text) {
    label->setStyleSheet("color: #b00020;");
    label->setProperty("error", true);
    label->setText(text);
    // An empty text hides the line, which is how callers take back an earlier error.
    label->setVisible(!text.isEmpty());
}

void showInfo(QLabel *label, const QString &text) {
    label->setStyleSheet("");
    label->setProperty("error", false);
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

QLabel *layOutDialog(QDialog *dialog, QFormLayout *form, const char *acceptName, const QString &acceptTitle) {
    QLabel *message = makeMessageLabel(dialog);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
    buttons->addButton(acceptTitle, QDialogButtonBox::AcceptRole)->setObjectName(acceptName);
    // accept() is virtual, so a dialog that overrides it gets the click and stays open until it
    // calls QDialog::accept() itself.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    layout->addWidget(message);
    layout->addWidget(buttons);
    return message;
}

bool checkAndSave(QLabel *message, const pelmora::Status &check, const std::function<pelmora::Status()> &save) {
    // save() runs only if the check passed, so a refused entry never reaches it. On success the
    // message line is left as it was.
    pelmora::Status s = check.ok() ? save() : check;
    if (!s.ok()) showError(message, trText("Cannot save: %1.").arg(qs(s.message)));
    return s.ok();
}

}  // namespace vdz::addressbook
