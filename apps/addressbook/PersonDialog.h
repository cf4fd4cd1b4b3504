#pragma once
// Adding or editing one person: name, fax number, company and note, each limited to the
// room of its record field.
#include <QDialog>
#include <functional>
#include <vector>

#include "pelmora/core/Entries.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace vdz::addressbook {

class PersonDialog : public QDialog {
public:
    // `save` stores the person and answers a failure to show, or success to close.
    PersonDialog(QWidget *parent, const pelmora::Person &person, std::function<pelmora::Status(const pelmora::Person &)> save);

    void accept() override;

private:
    // Says in the message line which text is longer than its record field holds.
    void sayLengths();
    struct Limit {
        QLineEdit *edit;
        const char *what;
        qsizetype most;
    };
    std::vector<Limit> limits_;
    pelmora::Person person_;
    std::function<pelmora::Status(const pelmora::Person &)> save_;
    QLineEdit *name_, *fax_, *company_;
    QPlainTextEdit *note_;
    QLabel *message_;
};

}  // namespace vdz::addressbook
