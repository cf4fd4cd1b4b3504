#include "apps/addressbook/ImportDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "apps/addressbook/Widgets.h"

namespace vdz::addressbook {

namespace ex = pelmora::exchange;
using pelmora::Status;

namespace {

QComboBox *combo(QWidget *parent, const char *name, std::initializer_list<std::pair<QString, QString>> items) {
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    for (const auto &[title, value] : items) box->addItem(title, value);
    return box;
}

}  // namespace

ImportDialog::ImportDialog(QWidget *parent, std::string bookPath, std::function<void(const QString &)> done)
    : QDialog(parent), bookPath_(std::move(bookPath)), done_(std::move(done)) {
    setObjectName("importDialog");
    setWindowTitle(tr("Import Addresses"));
    file_ = new QLineEdit(this);
    file_->setObjectName("file");
    file_->setPlaceholderText(tr("a .vcf or .csv file"));
    auto *choose = new QPushButton(tr("Choose..."), this);
    choose->setObjectName("choose");
    connect(choose, &QPushButton::clicked, this, [this] {
        QString path = QFileDialog::getOpenFileName(this, tr("Import Addresses"), QString(),
                                                    tr("Address lists (*.vcf *.vcard *.csv *.tsv);;All files (*)"));
        if (!path.isEmpty()) setFile(path);
    });
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(choose);
    format_ = combo(this, "format", {{tr("By the file name"), ""}, {tr("CSV"), "csv"}, {tr("vCard"), "vcard"}});
    encoding_ = combo(this, "encoding", {{tr("Found from the file"), ""}, {"UTF-8", "utf-8"}, {"UTF-16", "utf-16"},
                                         {"Windows-1252", "windows-1252"}, {"Latin-1", "latin-1"}});
    delimiter_ = combo(this, "delimiter", {{tr("Found from the file"), ""}, {",", ","}, {";", ";"}, {tr("Tab"), "tab"}});
    columns_ = new QLineEdit(this);
    columns_->setObjectName("columns");
    columns_->setPlaceholderText(tr("by position, e.g. name,fax,-,company (only when the file has no header)"));
    header_ = new QCheckBox(tr("The first line is a header to pass over"), this);
    header_->setObjectName("header");
    auto *previewButton = new QPushButton(tr("Preview"), this);
    previewButton->setObjectName("preview");
    connect(previewButton, &QPushButton::clicked, this, [this] { preview(); });

    auto *form = new QFormLayout;
    form->addRow(tr("File:"), fileRow);
    form->addRow(tr("Format:"), format_);
    form->addRow(tr("Encoding:"), encoding_);
    form->addRow(tr("CSV delimiter:"), delimiter_);
    form->addRow(tr("CSV columns:"), columns_);
    form->addRow(QString(), header_);

    description_ = new QLabel(this);
    description_->setObjectName("description");
    table_ = new QTableWidget(0, 4, this);
    table_->setObjectName("previewTable");
    table_->setHorizontalHeaderLabels({tr("Line"), tr("Name"), tr("Fax Number"), tr("Import")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    table_->setColumnWidth(0, 50);
    table_->setColumnWidth(1, 200);
    table_->setColumnWidth(2, 140);
    summary_ = new QLabel(this);
    summary_->setObjectName("summary");
    summary_->setWordWrap(true);
    skipInvalid_ = new QCheckBox(tr("Skip entries that are not valid"), this);
    skipInvalid_->setObjectName("skipInvalid");
    skipExisting_ = new QCheckBox(tr("Skip entries already in the address book"), this);
    skipExisting_->setObjectName("skipExisting");
    for (QCheckBox *box : {skipInvalid_, skipExisting_})
        connect(box, &QCheckBox::toggled, this, [this] { showPreview(); });
    message_ = makeMessageLabel(this);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    import_ = buttons->addButton(tr("Import"), QDialogButtonBox::AcceptRole);
    import_->setObjectName("import");
    connect(import_, &QPushButton::clicked, this, [this] { runImport(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(previewButton, 0, Qt::AlignLeft);
    layout->addWidget(description_);
    layout->addWidget(table_, 1);
    layout->addWidget(summary_);
    layout->addWidget(skipInvalid_);
    layout->addWidget(skipExisting_);
    layout->addWidget(message_);
    layout->addWidget(buttons);
    resize(680, 620);
    updateButton();
}

void ImportDialog::setFile(const QString &path) {
    file_->setText(path);
    preview();
}

void ImportDialog::preview() {
    readable_ = false;
    reading_ = {};
    table_->setRowCount(0);
    description_->clear();
    summary_->clear();
    showError(message_, QString());
    const auto fail = [this](const QString &why) {
        showError(message_, why);
        updateButton();
    };
    const std::string path = ss(file_->text().trimmed());
    if (path.empty()) return fail(tr("Choose a file to import."));
    std::optional<ex::Format> format = format_->currentData().toString().isEmpty()
                                           ? ex::formatForFileName(path)
                                           : ex::parseFormat(ss(format_->currentData().toString()));
    if (!format) return fail(tr("Choose the format of %1: its name ends neither in .csv nor in .vcf.").arg(qs(path)));
    ex::ImportOptions options;
    if (auto e = ex::parseEncoding(ss(encoding_->currentData().toString()))) options.csv.encoding = *e;
    options.csv.delimiter = ex::parseDelimiter(ss(delimiter_->currentData().toString()));
    if (!columns_->text().trimmed().isEmpty()) {
        if (Status s = ex::parseColumns(ss(columns_->text()), options.csv.columns); !s.ok())
            return fail(tr("The columns cannot be used: %1.").arg(qs(s.message)));
    }
    options.csv.header = header_->isChecked() && !options.csv.columns.empty();
    std::string data;
    if (Status s = ex::readImportFile(path, data); !s.ok()) return fail(tr("Cannot read the file: %1.").arg(qs(s.message)));
    if (Status s = ex::readImport(data, *format, options, reading_); !s.ok()) {
        reading_ = {};
        return fail(tr("The file cannot be imported: %1.").arg(qs(s.message)));
    }
    std::unique_ptr<pelmora::AddressBookFile> file;
    pelmora::AddressBook book;
    Status s = pelmora::AddressBookFile::open(bookPath_, pelmora::AddressBookFile::Mode::Read, file);
    if (s.ok()) s = file->read(book);
    if (!s.ok()) return fail(tr("The address book cannot be read: %1.").arg(qs(s.message)));
    ex::markExisting(reading_, book);
    readable_ = true;
    description_->setText(tr("Read as %1.").arg(qs(reading_.description)));
    showPreview();
}

void ImportDialog::showPreview() {
    if (!readable_) return updateButton();
    struct Row {
        size_t line;
        std::string name, fax, what;
        bool skipped;
    };
    std::vector<Row> rows;
    for (const auto &e : reading_.entries) {
        size_t line = std::stoul(e.origin.substr(5));
        bool there = std::any_of(reading_.existing.begin(), reading_.existing.end(),
                                 [&](const auto &r) { return r.name == e.person.name && r.line == line; });
        if (there)
            rows.push_back({line, e.person.name, e.person.fax,
                            skipExisting_->isChecked() ? "skipped: already in the address book"
                                                       : "already in the address book",
                            true});
        else
            rows.push_back({line, e.person.name, e.person.fax, "imported", false});
    }
    for (const auto &r : reading_.invalid)
        rows.push_back({r.line, r.name, "", (skipInvalid_->isChecked() ? "skipped: " : "not valid: ") + r.why, true});
    for (const auto &r : reading_.withoutFax) rows.push_back({r.line, r.name, "", "skipped: " + r.why, true});
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.line < b.line; });
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const Row &r = rows[static_cast<size_t>(i)];
        const QString cells[] = {QString::number(r.line), qs(r.name.empty() ? "(no name)" : r.name), qs(r.fax), qs(r.what)};
        for (int c = 0; c < 4; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            if (r.skipped) item->setForeground(QColor(r.what.rfind("skipped", 0) == 0 ? "#6b6b6b" : "#b00020"));
            table_->setItem(i, c, item);
        }
    }
    const size_t invalid = reading_.invalid.size(), existing = reading_.existing.size();
    size_t imported = reading_.entries.size() - (skipExisting_->isChecked() ? existing : 0);
    QStringList parts;
    parts << counted(imported, "entry", "entries") + tr(" will be imported");
    if (invalid) parts << tr("%1 not valid").arg(invalid);
    if (existing) parts << tr("%1 already in the address book").arg(existing);
    if (!reading_.withoutFax.empty()) parts << tr("%1 without a fax number passed over").arg(reading_.withoutFax.size());
    summary_->setText(parts.join(", ") + ".");
    Status blocked = ex::importBlocked(reading_, skipInvalid_->isChecked(), skipExisting_->isChecked());
    if (!blocked.ok()) {
        showError(message_, blocked.code == PELM_ERR_EXISTS
                                ? tr("Some entries are already in the address book. Skip them to import the others.")
                                : tr("Some entries are not valid (see why above). Skip them to import the others."));
    } else {
        showError(message_, QString());
    }
    updateButton();
}

void ImportDialog::updateButton() {
    import_->setEnabled(readable_ && !reading_.entries.empty() &&
                        ex::importBlocked(reading_, skipInvalid_->isChecked(), skipExisting_->isChecked()).ok());
}

void ImportDialog::runImport() {
    if (!import_->isEnabled()) return;
    for (auto &e : reading_.entries) e.person.written = static_cast<int64_t>(std::time(nullptr));
    std::unique_ptr<pelmora::AddressBookFile> file;
    Status s = pelmora::AddressBookFile::open(bookPath_, pelmora::AddressBookFile::Mode::Write, file);
    pelmora::AddressBookFile::ImportSummary summary;
    if (s.ok()) s = ex::importInto(*file, reading_, skipInvalid_->isChecked(), skipExisting_->isChecked(), summary);
    if (!s.ok()) {
        showError(message_, tr("Nothing was imported: %1.").arg(qs(s.message)));
        showPreview();
        return;
    }
    QString text = tr("Imported ") + counted(summary.added, "entry", "entries");
    const size_t skipped = summary.skipped + (skipInvalid_->isChecked() ? reading_.invalid.size() : 0);
    if (skipped) text += tr(", skipped %1").arg(skipped);
    if (summary.groupsMade) text += ", " + counted(summary.groupsMade, "new group", "new groups");
    done_(text + ".");
    QDialog::accept();
}

}  // namespace vdz::addressbook
