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

    // Where the export goes: a bare name lands in the user's documents folder, and a name
    // without an extension gets the chosen format's.
    QString targetPath() const;
    // What the file chooser offers for the chosen format.
    QString chooserFilter() const;

private:
    QString extension() const;
    void formatChanged();
    QString lastExtension_;
    std::string bookPath_;
    std::function<void(const QString &)> done_;
    QLineEdit *file_;
    QComboBox *format_;
    QLabel *message_;
};

}  // namespace vdz::addressbook
