/*
 * Writes an address book to a vCard or CSV file that the user names. The path field and the format
 * box work together: the extension in the field follows the format until the user changes it, and
 * targetPath() turns whatever was typed into a full path. Accepting reads the book from its own
 * file, converts it and writes the result, and closes the dialog only when each step succeeded.
 */
#include "apps/addressbook/ExportDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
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

namespace {

// The home folder stands in when the platform names no documents folder.
QString documentsFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder.isEmpty() ? QDir::homePath() : folder;
}

}  // namespace

ExportDialog::ExportDialog(QWidget *parent, std::string bookPath, std::function<void(const QString &)> done)
    : QDialog(parent), bookPath_(std::move(bookPath)), done_(std::move(done)) {
    setObjectName("exportDialog");
    setWindowTitle(trText("Export Addresses"));
    file_ = new QLineEdit(this);
    file_->setObjectName("file");
    auto *choose = new QPushButton(trText("Choo&se..."), this);
    choose->setObjectName("choose");
    connect(choose, &QPushButton::clicked, this, [this] {
        QString path = QFileDialog::getSaveFileName(this, trText("Export Addresses"), targetPath(), chooserFilter());
        if (!path.isEmpty()) file_->setText(path);
    });
    auto *row = new QHBoxLayout;
    row->addWidget(file_, 1);
    row->addWidget(choose);
    format_ = new QComboBox(this);
    format_->setObjectName("format");
    // The second argument is the key that extension() and parseExportFormat() go by, so the
    // visible text can be translated without effect on them.
    format_->addItem(trText("vCard 4.0"), "vcard4");
    format_->addItem(trText("vCard 3.0"), "vcard3");
    format_->addItem(trText("vCard 2.1 (older phones)"), "vcard21");
    format_->addItem(trText("CSV"), "csv");
    auto *form = new QFormLayout;
    form->addRow(trText("&File:"), row);
    form->addRow(trText("For&mat:"), format_);
    // A row that holds a layout gets no buddy from QFormLayout, so the label's shortcut letter
    // would lead nowhere without this.
    if (auto *label = qobject_cast<QLabel *>(form->labelForField(row))) label->setBuddy(file_);
    message_ = layOutDialog(this, form, "export", trText("&Export"));
    setMinimumWidth(480);
    // The book's name in the documents folder, with the format's extension, until the user
    // says otherwise.
    QString base = QFileInfo(qs(bookPath_)).completeBaseName();
    // Set before formatChanged() can run, which compares the field with it. A book file Office.abc
    // starts as Office.vcf, as vCard 4.0 is the first format.
    lastExtension_ = extension();
    file_->setText(QDir(documentsFolder()).filePath((base.isEmpty() ? QString("addresses") : base) + lastExtension_));
    connect(format_, &QComboBox::currentIndexChanged, this, [this] { formatChanged(); });
}

QString ExportDialog::extension() const { return format_->currentData().toString() == "csv" ? ".csv" : ".vcf"; }

QString ExportDialog::chooserFilter() const {
    return (extension() == ".csv" ? trText("CSV (*.csv)") : trText("vCard (*.vcf)")) + ";;" + trText("All files (*)");
}

void ExportDialog::formatChanged() {
    // The extension follows the format where it was the one the dialog gave.
    QString text = file_->text();
    // With .vcf given last, going to CSV turns list.vcf into list.csv; list.txt stays as typed.
    if (!lastExtension_.isEmpty() && text.endsWith(lastExtension_)) {
        text.chop(lastExtension_.size());
        file_->setText(text + extension());
    }
    lastExtension_ = extension();
}

// With CSV chosen, "office" becomes office.csv in the documents folder and "~/office" becomes
// office.csv in the home folder. A name such as list.v2 already has a suffix and keeps it. An
// empty field gives an empty path, which accept() turns into a message.
QString ExportDialog::targetPath() const {
    QString text = file_->text().trimmed();
    if (text.isEmpty()) return QString();
    if (text.startsWith("~/")) text = QDir::home().filePath(text.mid(2));
    QFileInfo info(text);
    QString path = info.isAbsolute() ? text : QDir(documentsFolder()).filePath(text);
    if (QFileInfo(path).suffix().isEmpty()) path += extension();
    return QDir::cleanPath(path);
}

void ExportDialog::accept() {
    const QString target = targetPath();
    if (target.isEmpty()) return showError(message_, trText("Choose the file to export to."));
    const std::string path = ss(target);
    // A new account may have no documents folder yet; another missing folder is a mistyped one.
    if (QFileInfo(target).absolutePath() == QDir::cleanPath(documentsFolder())) QDir().mkpath(documentsFolder());
    auto format = pelmora::exchange::parseExportFormat(ss(format_->currentData().toString()));
    std::unique_ptr<pelmora::AddressBookFile> file;
    pelmora::AddressBook book;
    // Opened for reading only; a failure to open and a failure to read share one message below.
    Status s = pelmora::AddressBookFile::open(bookPath_, pelmora::AddressBookFile::Mode::Read, file);
    if (s.ok()) s = file->read(book);
    if (!s.ok()) return showError(message_, trText("The address book cannot be read: %1.").arg(qs(s.message)));
    auto entries = pelmora::exchange::exportEntries(book);
    if (Status w = pelmora::exchange::writeExportFile(path, pelmora::exchange::writeExport(entries, *format)); !w.ok())
        return showError(message_, trText("Nothing was exported: %1.").arg(qs(w.message)));
    // The window is told only after the file was written; the earlier returns leave the dialog
    // open for another try.
    done_(trText("Exported %1 to %2.").arg(counted(entries.size(), "entry", "entries"), target));
    QDialog::accept();
}

}  // namespace vdz::addressbook
