/*
 * Reads a CSV or vCard file into a held reading, shows row by row what an import would do with it,
 * and writes it into the book when asked. Control runs from preview(), which parses the file and
 * compares it with the book, through showPreview(), which draws the rows, to updateButton(). The
 * skip boxes join at showPreview(), so ticking one does not read the file again. The methods share
 * reading_ and readable_: the reading counts only while readable_ is true. runImport() writes the
 * reading already held, so a changed file or format field takes effect only with the next preview.
 */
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

// The title is what the user sees, the value travels as the item's data. preview() reads only the
// data, so titles can be translated without touching the lookups there.
QComboBox *combo(QWidget *parent, const char *name, std::initializer_list<std::pair<QString, QString>> items) {
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    for (const auto &[title, value] : items) box->addItem(title, value);
    return box;
}

}  // namespace

// Builds the form, the preview table and the skip boxes, and wires them up. No file is read here;
// that waits for setFile() or the Preview button.
ImportDialog::ImportDialog(QWidget *parent, std::string bookPath, std::function<void(const QString &)> done)
    : QDialog(parent), bookPath_(std::move(bookPath)), done_(std::move(done)) {
    setObjectName("importDialog");
    setWindowTitle(trText("Import Addresses"));
    file_ = new QLineEdit(this);
    file_->setObjectName("file");
    file_->setPlaceholderText(trText("a .vcf or .csv file"));
    auto *choose = new QPushButton(trText("Choo&se..."), this);
    choose->setObjectName("choose");
    connect(choose, &QPushButton::clicked, this, [this] {
        QString path = QFileDialog::getOpenFileName(this, trText("Import Addresses"), QString(),
                                                    trText("Address lists (*.vcf *.vcard *.csv *.tsv);;All files (*)"));
        // An empty path means the file chooser was cancelled; the field and the preview then stay
        // as they were.
        if (!path.isEmpty()) setFile(path);
    });
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(choose);
    format_ = combo(this, "format", {{trText("By the file name"), ""}, {trText("CSV"), "csv"}, {trText("vCard"), "vcard"}});
    encoding_ = combo(this, "encoding", {{trText("Found from the file"), ""}, {"UTF-8", "utf-8"}, {"UTF-16", "utf-16"},
                                         {"Windows-1252", "windows-1252"}, {"Latin-1", "latin-1"}});
    delimiter_ = combo(this, "delimiter", {{trText("Found from the file"), ""}, {",", ","}, {";", ";"}, {trText("Tab"), "tab"}});
    columns_ = new QLineEdit(this);
    columns_->setObjectName("columns");
    columns_->setPlaceholderText(trText("by position, e.g. name,fax,-,company (only when the file has no header)"));
    header_ = new QCheckBox(trText("The first line is a &header to pass over"), this);
    header_->setObjectName("header");
    auto *previewButton = new QPushButton(trText("P&review"), this);
    previewButton->setObjectName("preview");
    connect(previewButton, &QPushButton::clicked, this, [this] { preview(); });

    auto *form = new QFormLayout;
    form->addRow(trText("&File:"), fileRow);
    form->addRow(trText("For&mat:"), format_);
    form->addRow(trText("&Encoding:"), encoding_);
    form->addRow(trText("CSV &delimiter:"), delimiter_);
    form->addRow(trText("CSV co&lumns:"), columns_);
    // A row of its own holds the field and its button; the label names the field.
    if (auto *label = qobject_cast<QLabel *>(form->labelForField(fileRow))) label->setBuddy(file_);
    form->addRow(QString(), header_);

    description_ = new QLabel(this);
    description_->setObjectName("description");
    table_ = new QTableWidget(0, 4, this);
    table_->setObjectName("previewTable");
    table_->setHorizontalHeaderLabels({trText("Line"), trText("Name"), trText("Fax Number"), trText("Import")});
    table_->verticalHeader()->hide();
    table_->setAccessibleName(trText("Preview"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    table_->setColumnWidth(0, 50);
    table_->setColumnWidth(1, 200);
    table_->setColumnWidth(2, 140);
    summary_ = new QLabel(this);
    summary_->setObjectName("summary");
    summary_->setWordWrap(true);
    skipInvalid_ = new QCheckBox(trText("Skip entries that are &not valid"), this);
    skipInvalid_->setObjectName("skipInvalid");
    skipExisting_ = new QCheckBox(trText("S&kip entries already in the address book"), this);
    skipExisting_->setObjectName("skipExisting");
    // Both boxes change only how the held reading is judged, so they redraw it instead of parsing
    // again.
    for (QCheckBox *box : {skipInvalid_, skipExisting_})
        connect(box, &QCheckBox::toggled, this, [this] { showPreview(); });
    message_ = makeMessageLabel(this);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    import_ = buttons->addButton(trText("&Import"), QDialogButtonBox::AcceptRole);
    import_->setObjectName("import");
    // The box's accepted signal is left unconnected on purpose of control: the click goes to
    // runImport(), which closes the dialog itself, and only after a successful write.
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
    // readable_ is still false here, so Import starts out disabled.
    updateButton();
}

// Previews at once with the options as they stand, whereas editing the field's text reads nothing
// by itself.
void ImportDialog::setFile(const QString &path) {
    file_->setText(path);
    preview();
}

// Everything shown is cleared first, so an early return leaves neither old rows nor an old
// summary. The steps run path, format, columns, file, book, and the first failure is the one
// reported. readable_ turns true only after the last of them.
void ImportDialog::preview() {
    // Must be reset before any failure, because fail() calls updateButton(), which decides by it.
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
    if (path.empty()) return fail(trText("Choose a file to import."));
    // A format chosen by hand wins over the file name. Otherwise the name decides, and a name that
    // formatForFileName() cannot place gives no format, so the user has to choose one.
    std::optional<ex::Format> format = format_->currentData().toString().isEmpty()
                                           ? ex::formatForFileName(path)
                                           : ex::parseFormat(ss(format_->currentData().toString()));
    if (!format) return fail(trText("Choose the format of %1: its name ends neither in .csv nor in .vcf.").arg(qs(path)));
    ex::ImportOptions options;
    // Without a result from parseEncoding(), the encoding that ImportOptions starts with stays in
    // force.
    if (auto e = ex::parseEncoding(ss(encoding_->currentData().toString()))) options.csv.encoding = *e;
    options.csv.delimiter = ex::parseDelimiter(ss(delimiter_->currentData().toString()));
    if (!columns_->text().trimmed().isEmpty()) {
        if (Status s = ex::parseColumns(ss(columns_->text()), options.csv.columns); !s.ok())
            return fail(trText("The columns cannot be used: %1.").arg(qs(s.message)));
    }
    // The tick counts only together with columns given by position; when there are none, header is
    // false even if the box is ticked.
    options.csv.header = header_->isChecked() && !options.csv.columns.empty();
    std::string data;
    if (Status s = ex::readImportFile(path, data); !s.ok()) return fail(trText("Cannot read the file: %1.").arg(qs(s.message)));
    if (Status s = ex::readImport(data, *format, options, reading_); !s.ok()) {
        // Whatever a failed parse had already put into the reading is dropped, so that no part of
        // it can be imported.
        reading_ = {};
        return fail(trText("The file cannot be imported: %1.").arg(qs(s.message)));
    }
    std::unique_ptr<pelmora::AddressBookFile> file;
    pelmora::AddressBook book;
    // The book is opened for reading only, to learn which entries it already holds. The comparison
    // is with the book as it is now; a later change to it does not show until the next preview.
    Status s = pelmora::AddressBookFile::open(bookPath_, pelmora::AddressBookFile::Mode::Read, file);
    if (s.ok()) s = file->read(book);
    if (!s.ok()) return fail(trText("The address book cannot be read: %1.").arg(qs(s.message)));
    // Has to come before showPreview(), which tells new entries from known ones by
    // reading_.existing.
    ex::markExisting(reading_, book);
    readable_ = true;
    description_->setText(trText("Read as %1.").arg(qs(reading_.description)));
    showPreview();
}

// Makes one row for each item of the reading and draws the table and the summary from these rows.
// An item of entries is Existing or Imported, depending on reading_.existing; the invalid and
// withoutFax lists add the others.
void ImportDialog::showPreview() {
    // A skip box can be toggled before any file was read, or after a failed preview; there are no
    // rows then, and the message on show is left alone.
    if (!readable_) return updateButton();
    // The rows and the summary are counted from one list, so that they always agree.
    enum class Fate { Imported, Existing, Invalid, WithoutFax };
    struct Row {
        size_t line;
        std::string name, fax;
        QString what;
        Fate fate;
    };
    const bool skipInvalid = skipInvalid_->isChecked(), skipExisting = skipExisting_->isChecked();
    // Asked with the same boxes as in updateButton(), so rows that say "can be imported" go with a
    // disabled button.
    const bool blocked = !ex::importBlocked(reading_, skipInvalid, skipExisting).ok();
    std::vector<Row> rows;
    for (const auto &e : reading_.entries) {
        size_t line = std::stoul(e.origin.substr(5));
        // Name and line must both match, because a file can carry the same name on two lines.
        bool there = std::any_of(reading_.existing.begin(), reading_.existing.end(),
                                 [&](const auto &r) { return r.name == e.person.name && r.line == line; });
        if (there)
            rows.push_back({line, e.person.name, e.person.fax,
                            skipExisting ? trText("skipped: already in the address book") : trText("already in the address book"),
                            Fate::Existing});
        else
            rows.push_back({line, e.person.name, e.person.fax, blocked ? trText("can be imported") : trText("imported"),
                            Fate::Imported});
    }
    for (const auto &r : reading_.invalid)
        rows.push_back({r.line, r.name, "", (skipInvalid ? trText("skipped: %1") : trText("not valid: %1")).arg(qs(r.why)),
                        Fate::Invalid});
    // These rows read as skipped whatever the boxes say; neither box governs them.
    for (const auto &r : reading_.withoutFax)
        rows.push_back({r.line, r.name, "", trText("skipped: %1").arg(qs(r.why)), Fate::WithoutFax});
    // Brings the lists back into the order of the file. Being stable, the sort keeps rows of the
    // same line in the order they were added: entries, invalid, without fax.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.line < b.line; });
    // The rows must exist before setItem() can fill them. The table owns its items and deletes
    // those that are replaced.
    table_->setRowCount(static_cast<int>(rows.size()));
    // One counter for each Fate, indexed by its value from 0 to 3; another Fate needs a larger
    // array.
    size_t count[4] = {};
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const Row &r = rows[static_cast<size_t>(i)];
        ++count[static_cast<int>(r.fate)];
        const QString cells[] = {QString::number(r.line), r.name.empty() ? trText("(no name)") : qs(r.name), qs(r.fax), r.what};
        const bool skipped = r.fate == Fate::WithoutFax || (r.fate == Fate::Existing && skipExisting) ||
                             (r.fate == Fate::Invalid && skipInvalid);
        for (int c = 0; c < 4; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // Grey marks a row that is passed over, red one that still stands in the way, and rows
            // to be imported keep the normal colour.
            if (r.fate != Fate::Imported) item->setForeground(QColor(skipped ? "#6b6b6b" : "#b00020"));
            table_->setItem(i, c, item);
        }
    }
    const size_t imported = count[static_cast<int>(Fate::Imported)], existing = count[static_cast<int>(Fate::Existing)];
    const size_t invalid = count[static_cast<int>(Fate::Invalid)], withoutFax = count[static_cast<int>(Fate::WithoutFax)];
    // With 3 entries, one of them in the book, 2 invalid ones, both boxes ticked and nothing
    // blocked, the English summary is "2 entries will be imported, 2 not valid skipped, 1 already
    // in the address book skipped."
    QStringList parts;
    parts << (blocked ? trText("%1 can be imported") : trText("%1 will be imported")).arg(counted(imported, "entry", "entries"));
    if (invalid) parts << (skipInvalid ? trText("%1 not valid skipped") : trText("%1 not valid")).arg(invalid);
    if (existing)
        parts << (skipExisting ? trText("%1 already in the address book skipped") : trText("%1 already in the address book"))
                     .arg(existing);
    if (withoutFax) parts << trText("%1 without a fax number passed over").arg(withoutFax);
    summary_->setText(parts.join(", ") + ".");
    if (blocked) {
        // As the library refuses: entries not valid first.
        const bool invalidBlock = invalid && !skipInvalid;
        showError(message_, !invalidBlock ? trText("Some entries are already in the address book. Skip them to import the others.")
                                          : trText("Some entries are not valid (see why above). Skip them to import the others."));
    } else {
        showError(message_, QString());
    }
    updateButton();
}

// Needs a successful preview, at least one entry, and no objection from importBlocked(). The
// entries counted here include those already in the book, so this is not the number the summary
// gives as imported.
void ImportDialog::updateButton() {
    import_->setEnabled(readable_ && !reading_.entries.empty() &&
                        ex::importBlocked(reading_, skipInvalid_->isChecked(), skipExisting_->isChecked()).ok());
}

void ImportDialog::runImport() {
    // The method is public and can be called without a click; the button's state stands for all
    // the conditions that updateButton() checks.
    if (!import_->isEnabled()) return;
    // The entries carry the time of the import, not of the preview; a second attempt stamps them
    // anew.
    for (auto &e : reading_.entries) e.person.written = static_cast<int64_t>(std::time(nullptr));
    std::unique_ptr<pelmora::AddressBookFile> file;
    Status s = pelmora::AddressBookFile::open(bookPath_, pelmora::AddressBookFile::Mode::Write, file);
    pelmora::AddressBookFile::ImportSummary summary;
    // The file pointer may be followed only after open() has succeeded.
    if (s.ok()) s = ex::importInto(*file, reading_, skipInvalid_->isChecked(), skipExisting_->isChecked(), summary);
    if (!s.ok()) {
        showError(message_, trText("Nothing was imported: %1.").arg(qs(s.message)));
        showPreview();
        return;
    }
    QString text = trText("Imported ") + counted(summary.added, "entry", "entries");
    // Invalid entries are added to the library's own count if their box is ticked: 2 from the
    // summary and 3 invalid give "skipped 5". Entries without a fax number are not added here.
    const size_t skipped = summary.skipped + (skipInvalid_->isChecked() ? reading_.invalid.size() : 0);
    if (skipped) text += trText(", skipped %1").arg(skipped);
    if (summary.groupsMade) text += ", " + counted(summary.groupsMade, "new group", "new groups");
    // Reached only after a successful write. The caller hears the result before the dialog closes,
    // and done_ must hold a function, as an empty one would throw.
    done_(text + ".");
    QDialog::accept();
}

}  // namespace vdz::addressbook
