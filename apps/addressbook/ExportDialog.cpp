#include "apps/addressbook/ExportDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "apps/addressbook/Widgets.h"
#include "pelmora/core/AddressBookFile.h"
#include "pelmora/exchange/Exchange.h"

namespace vdz::addressbook {
using pelmora::Status;

ExportDialog::ExportDialog(QWidget *parent, std::string bookPath, std::function<void(const QString &)> done)
    : QDialog(parent), bookPath_(std::move(bookPath)), done_(std::move(done)) {
    setObjectName("exportDialog");
    setWindowTitle(tr("Export Addresses"));
    file_ = new QLineEdit(this);
    file_->setObjectName("file");
    auto *choose = new QPushButton(tr("Choose..."), this);
    connect(choose, &QPushButton::clicked, this, [this] {
        QString path = QFileDialog::getSaveFileName(this, tr("Export Addresses"), file_->text());
        if (!path.isEmpty()) file_->setText(path);
    });
    auto *row = new QHBoxLayout;
    row->addWidget(file_, 1);
    row->addWidget(choose);
    format_ = new QComboBox(this);
    format_->setObjectName("format");
    format_->addItem(tr("vCard 4.0"), "vcard4");
    format_->addItem(tr("vCard 3.0"), "vcard3");
    format_->addItem(tr("vCard 2.1 (older phones)"), "vcard21");
    format_->addItem(tr("CSV"), "csv");
    auto *form = new QFormLayout;
    form->addRow(tr("File:"), row);
    form->addRow(tr("Format:"), format_);
    message_ = layOutDialog(this, form, "export", tr("Export"));
    setMinimumWidth(480);
}

void ExportDialog::accept() {
    const std::string path = ss(file_->text().trimmed());
    if (path.empty()) return showError(message_, tr("Choose the file to export to."));
    auto format = pelmora::exchange::parseExportFormat(ss(format_->currentData().toString()));
    std::unique_ptr<pelmora::AddressBookFile> file;
    pelmora::AddressBook book;
    Status s = pelmora::AddressBookFile::open(bookPath_, pelmora::AddressBookFile::Mode::Read, file);
    if (s.ok()) s = file->read(book);
    if (!s.ok()) return showError(message_, tr("The address book cannot be read: %1.").arg(qs(s.message)));
    auto entries = pelmora::exchange::exportEntries(book);
    if (Status w = pelmora::exchange::writeExportFile(path, pelmora::exchange::writeExport(entries, *format)); !w.ok())
        return showError(message_, tr("Nothing was exported: %1.").arg(qs(w.message)));
    done_(tr("Exported %1 to %2.").arg(counted(entries.size(), "entry", "entries"), qs(path)));
    QDialog::accept();
}

}  // namespace vdz::addressbook
