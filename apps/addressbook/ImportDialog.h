#pragma once
// Importing a CSV or vCard file into a book: the file is read and sorted out first, and the
// preview shows what will be imported and what will be skipped, and why, before anything is
// written; the import then writes all of it in one change, or nothing.
#include <QDialog>
#include <functional>
#include <string>

#include "pelmora/core/AddressBookFile.h"
#include "pelmora/exchange/Exchange.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace vdz::addressbook {

class ImportDialog : public QDialog {
public:
    // `done` hears what was imported, once the import has been written.
    ImportDialog(QWidget *parent, std::string bookPath, std::function<void(const QString &)> done);

    void setFile(const QString &path);
    // Reads the file with the chosen options and fills the preview.
    void preview();
    void runImport();

private:
    void showPreview();
    void updateButton();

    std::string bookPath_;
    std::function<void(const QString &)> done_;
    pelmora::exchange::ImportReading reading_;
    bool readable_ = false;
    QLineEdit *file_, *columns_;
    QComboBox *format_, *encoding_, *delimiter_;
    QCheckBox *header_, *skipInvalid_, *skipExisting_;
    QLabel *description_, *summary_, *message_;
    QTableWidget *table_;
    QPushButton *import_;
};

}  // namespace vdz::addressbook
