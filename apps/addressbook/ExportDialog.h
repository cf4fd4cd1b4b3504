#pragma once
// Exporting a book to a CSV or vCard file that the import reads back unchanged.
#include <QDialog>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;

namespace vdz::addressbook {

class ExportDialog : public QDialog {
public:
    ExportDialog(QWidget *parent, std::string bookPath, std::function<void(const QString &)> done);
    void accept() override;

private:
    std::string bookPath_;
    std::function<void(const QString &)> done_;
    QLineEdit *file_;
    QComboBox *format_;
    QLabel *message_;
};

}  // namespace vdz::addressbook
