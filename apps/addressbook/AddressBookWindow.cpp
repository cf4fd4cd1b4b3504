/*
 * Shows the address books of one folder, with the persons and groups of the chosen book in two
 * tables, and lets the user change them. book_ is the copy in memory of the chosen file, and the
 * tables are drawn from it through the search text. An edit is written to the file by change(),
 * which then reads the file anew, so the tables show what was stored. Dialogs open without
 * blocking, delete themselves on close and work through callbacks, and their outcome goes to the
 * message line at the bottom.
 */
#include "apps/addressbook/AddressBookWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QShortcut>
#include <QStandardPaths>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "apps/addressbook/DeviceDialog.h"
#include "apps/addressbook/DirectoryDialog.h"
#include "apps/sentfaxes/SentFaxesWindow.h"
#include "apps/addressbook/ExportDialog.h"
#include "apps/addressbook/GroupDialog.h"
#include "apps/addressbook/ImportDialog.h"
#include "apps/addressbook/PersonDialog.h"
#include "apps/addressbook/Widgets.h"
#include "pelmora/core/AddressBookFile.h"
#include "platform/text/CaseFolding.h"

namespace vdz::addressbook {

using pelmora::AddressBookFile;
using pelmora::Status;

namespace {

QPushButton *button(QWidget *parent, const char *name, const QString &title) {
    auto *b = new QPushButton(title, parent);
    b->setObjectName(name);
    return b;
}

// Cells cannot be edited in place and one whole row is selected at a time, so a selection stands
// for one entry; editSelected and deleteSelected rely on this by taking the first selected cell's
// row.
QTableWidget *table(QWidget *parent, const char *name, const QStringList &headers) {
    auto *t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->hide();
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setAlternatingRowColors(true);
    return t;
}

// The id goes into the first cell of a row under Qt::UserRole, where editSelected and
// deleteSelected read it back. Zero stands for no id, which the other columns use.
QTableWidgetItem *cell(const std::string &text, uint16_t id = 0) {
    // A note of several lines is shown whole: the row grows to hold it.
    auto *item = new QTableWidgetItem(qs(text));
    if (id) item->setData(Qt::UserRole, id);
    return item;
}

// Names as the picker searches them: a substring of the name once both are case folded (so
// "STRASSE" finds "Straße").
bool matches(const std::string &name, const QString &search) {
    return search.isEmpty() || vdz::text::containsCaseInsensitive(name, search.toStdString());
}

}  // namespace

AddressBookWindow::AddressBookWindow() {
    setObjectName("addressBookWindow");
    setWindowTitle(trText("Address Book Editor"));
    auto *central = new QWidget(this);

    auto *left = new QWidget(central);
    books_ = new QListWidget(left);
    books_->setObjectName("books");
    books_->setAccessibleName(trText("Address books"));
    auto *newBook = button(left, "newBook", trText("&New"));
    renameBook_ = button(left, "renameBook", trText("&Rename..."));
    deleteBook_ = button(left, "deleteBook", trText("De&lete"));
    // Two buttons say "Delete"; a screen reader says which.
    deleteBook_->setAccessibleName(trText("Delete Book"));
    auto *bookButtons = new QHBoxLayout;
    bookButtons->addWidget(newBook);
    bookButtons->addWidget(renameBook_);
    bookButtons->addWidget(deleteBook_);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto *booksLabel = new QLabel(trText("Address &books"), left);
    booksLabel->setBuddy(books_);
    leftLayout->addWidget(booksLabel);
    leftLayout->addWidget(books_, 1);
    leftLayout->addLayout(bookButtons);

    auto *right = new QWidget(central);
    search_ = new QLineEdit(right);
    search_->setObjectName("search");
    search_->setPlaceholderText(trText("Search names"));
    search_->setAccessibleName(trText("Search names"));
    search_->setClearButtonEnabled(true);
    tabs_ = new QTabWidget(right);
    tabs_->setObjectName("tabs");
    persons_ = table(tabs_, "persons", {trText("Name"), trText("Fax Number"), trText("Company"), trText("Note")});
    groups_ = table(tabs_, "groups", {trText("Name"), trText("Members")});
    persons_->setColumnWidth(0, 200);
    persons_->setColumnWidth(1, 150);
    persons_->setColumnWidth(2, 150);
    groups_->setColumnWidth(0, 200);
    // Persons must be tab 0: updateButtons, editSelected and deleteSelected choose the table by
    // that index.
    tabs_->addTab(persons_, trText("Persons"));
    tabs_->addTab(groups_, trText("Groups"));
    persons_->setAccessibleName(trText("Persons"));
    groups_->setAccessibleName(trText("Groups"));
    persons_->setWordWrap(true);
    addPerson_ = button(right, "addPerson", trText("Add &Person..."));
    addGroup_ = button(right, "addGroup", trText("Add &Group..."));
    edit_ = button(right, "edit", trText("&Edit..."));
    delete_ = button(right, "delete", trText("&Delete"));
    delete_->setAccessibleName(trText("Delete Entry"));
    import_ = button(right, "import", trText("&Import..."));
    export_ = button(right, "export", trText("E&xport..."));
    auto *device = button(right, "device", trText("Fax De&vice..."));
    auto *directory = button(right, "directory", trText("Company Director&y..."));
    auto *sentFaxes = button(right, "sentFaxes", trText("Sen&t Faxes..."));
    auto *entryButtons = new QHBoxLayout;
    for (QPushButton *b : {addPerson_, addGroup_, edit_, delete_}) entryButtons->addWidget(b);
    entryButtons->addStretch(1);
    for (QPushButton *b : {import_, export_, device, directory, sentFaxes}) entryButtons->addWidget(b);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(search_);
    rightLayout->addWidget(tabs_, 1);
    rightLayout->addLayout(entryButtons);

    auto *splitter = new QSplitter(central);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 680});
    message_ = makeMessageLabel(central);
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(splitter, 1);
    layout->addWidget(message_);
    setCentralWidget(central);
    resize(920, 560);

    // Connected only now: adding the first tab above already changes the current one, and
    // updateButtons would then have met buttons not yet made.
    connect(books_, &QListWidget::currentRowChanged, this, [this] {
        reloadEntries();
        updateButtons();
    });
    connect(search_, &QLineEdit::textChanged, this, [this] { fillTables(); });
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { updateButtons(); });
    for (QTableWidget *t : {persons_, groups_}) {
        connect(t, &QTableWidget::itemSelectionChanged, this, [this] { updateButtons(); });
        connect(t, &QTableWidget::cellDoubleClicked, this, [this] { editSelected(); });
    }
    connect(newBook, &QPushButton::clicked, this, [this] { this->newBook(); });
    connect(renameBook_, &QPushButton::clicked, this, [this] { renameBook(); });
    connect(deleteBook_, &QPushButton::clicked, this, [this] { deleteBook(); });
    connect(addPerson_, &QPushButton::clicked, this, [this] { addPerson(); });
    connect(addGroup_, &QPushButton::clicked, this, [this] { addGroup(); });
    connect(edit_, &QPushButton::clicked, this, [this] { editSelected(); });
    connect(delete_, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(import_, &QPushButton::clicked, this, [this] { importFile(); });
    connect(export_, &QPushButton::clicked, this, [this] { exportFile(); });
    connect(device, &QPushButton::clicked, this, [this] { setUpDevice(); });
    connect(directory, &QPushButton::clicked, this, [this] { openDirectory(); });
    connect(sentFaxes, &QPushButton::clicked, this, [this] { showSentFaxes(); });
    // The Delete key removes what is selected where a Delete button would.
    for (QWidget *w : {static_cast<QWidget *>(persons_), static_cast<QWidget *>(groups_)}) {
        auto *key = new QShortcut(QKeySequence::Delete, w, [this] {
            if (delete_->isEnabled()) deleteSelected();
        });
        // WidgetShortcut limits the key to the table that has the focus, so Delete in the search
        // field still edits text.
        key->setContext(Qt::WidgetShortcut);
    }
    auto *bookKey = new QShortcut(QKeySequence::Delete, books_, [this] {
        if (deleteBook_->isEnabled()) deleteBook();
    });
    bookKey->setContext(Qt::WidgetShortcut);

    Status s = BookFolder::open(folder_);
    // Without a folder the window still opens: reloadBooks then leaves the list empty and
    // updateButtons disables what needs a book.
    folderReady_ = s.ok();
    if (!s.ok()) fail(trText("The address books cannot be shown"), s);
    reloadBooks();
}

// The list shows file names as they are, so the item's text serves as the key for folder_. Empty
// means that no book is chosen.
std::string AddressBookWindow::currentBook() const {
    auto *item = books_->currentItem();
    return item ? ss(item->text()) : std::string();
}

void AddressBookWindow::selectBook(const std::string &fileName) {
    // Another program may have made it since the list was read.
    reloadBooks(fileName);
}

// Joins what failed and why into one sentence with a single full stop: "disk full" after "X was
// not deleted" gives "X was not deleted: disk full.", and an empty reason gives "X was not
// deleted."
void AddressBookWindow::fail(const QString &what, const Status &status) {
    QString why = qs(status.message);
    if (!why.isEmpty() && !why.endsWith('.')) why += '.';
    showError(message_, what + (why.isEmpty() ? "." : ": " + why));
}

void AddressBookWindow::tell(const QString &text) { showInfo(message_, text); }

// Reads the folder again and keeps the choice by name, since rows may have moved. With an empty
// select the book chosen so far stays; if the wanted name is gone, the first book is taken.
void AddressBookWindow::reloadBooks(const std::string &select) {
    std::string keep = select.empty() ? currentBook() : select;
    // Clearing and refilling would emit currentRowChanged, with a book read from disk for it. The
    // signals stay off until the choice stands, and the calls below then load it once.
    QSignalBlocker quiet(books_);
    books_->clear();
    std::vector<std::string> names;
    if (folderReady_) {
        if (Status s = folder_.list(names); !s.ok()) fail(trText("The address books cannot be listed"), s);
    }
    for (const auto &n : names) books_->addItem(qs(n));
    auto found = books_->findItems(qs(keep), Qt::MatchExactly);
    if (!found.isEmpty()) books_->setCurrentItem(found.front());
    else if (books_->count()) books_->setCurrentRow(0);
    quiet.unblock();
    reloadEntries();
    updateButtons();
}

// Empties book_ first, so with no book chosen the tables come out empty.
void AddressBookWindow::reloadEntries() {
    book_ = {};
    const std::string name = currentBook();
    if (!name.empty()) {
        std::unique_ptr<AddressBookFile> file;
        Status s = AddressBookFile::open(folder_.pathOf(name), AddressBookFile::Mode::Read, file);
        if (s.ok()) s = file->read(book_);
        if (!s.ok()) {
            // A read that broke off may have left part of the entries in book_; they are dropped,
            // so that a damaged file does not look like a shorter one.
            book_ = {};
            fail(trText("%1 cannot be read").arg(qs(name)), s);
        }
    }
    fillTables();
}

// Draws both tables anew from book_, without touching the file, as it runs at each letter typed in
// the search. Setting the row count to zero deletes the old items and with them the selection,
// hence updateButtons at the end.
void AddressBookWindow::fillTables() {
    const QString search = search_->text();
    persons_->setRowCount(0);
    groups_->setRowCount(0);
    for (const auto &p : book_.persons) {
        if (!matches(p.name, search)) continue;
        int row = persons_->rowCount();
        persons_->insertRow(row);
        persons_->setItem(row, 0, cell(p.name, p.id));
        persons_->setItem(row, 1, cell(p.fax));
        persons_->setItem(row, 2, cell(p.company));
        persons_->setItem(row, 3, cell(p.note));
    }
    persons_->resizeRowsToContents();
    for (const auto &g : book_.groups) {
        if (!matches(g.name, search)) continue;
        QStringList names;
        for (uint16_t m : g.members) {
            // Members are stored as ids. One with no person in the book is passed over: with
            // members 3 and 7 and only person 3 present, just that name is shown.
            auto p = std::find_if(book_.persons.begin(), book_.persons.end(), [m](const auto &x) { return x.id == m; });
            if (p != book_.persons.end()) names << qs(p->name);
        }
        int row = groups_->rowCount();
        groups_->insertRow(row);
        groups_->setItem(row, 0, cell(g.name, g.id));
        auto *members = new QTableWidgetItem(names.isEmpty() ? trText("(none)") : names.join(", "));
        groups_->setItem(row, 1, members);
    }
    updateButtons();
}

// Runs after a change of book, tab, selection or table content, as all of these decide what can be
// pressed. Edit and Delete look only at the table in front; a selection in the other does not
// count.
void AddressBookWindow::updateButtons() {
    const bool book = !currentBook().empty();
    QTableWidget *t = tabs_->currentIndex() == 0 ? persons_ : groups_;
    const bool selected = book && !t->selectedItems().isEmpty();
    for (QPushButton *b : {renameBook_, deleteBook_, addPerson_, addGroup_, import_, export_}) b->setEnabled(book);
    edit_->setEnabled(selected);
    delete_->setEnabled(selected);
}

// The one way this window writes entries: it opens the chosen book for writing, applies the
// change, and on success reads the book again. The Status goes back unshown, so that each caller
// can word the failure; a failed re-read is reported by reloadEntries and is not in that Status.
// The book is looked up when this runs, not when a dialog opened.
template <class Change>
Status AddressBookWindow::change(Change &&change) {
    std::unique_ptr<AddressBookFile> file;
    Status s = AddressBookFile::open(folder_.pathOf(currentBook()), AddressBookFile::Mode::Write, file);
    if (s.ok()) s = change(*file);
    if (s.ok()) reloadEntries();
    return s;
}

void AddressBookWindow::newBook() {
    auto *ask = new QInputDialog(this);
    ask->setObjectName("newBookDialog");
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowTitle(trText("New Address Book"));
    ask->setLabelText(trText("Name of the new address book:"));
    // Emitted on acceptance only, so a cancelled dialog creates nothing. The name that create()
    // hands back in file, not the typed text, is what selects the new book.
    connect(ask, &QInputDialog::textValueSelected, this, [this](const QString &name) {
        std::string file;
        if (Status s = folder_.create(ss(name.trimmed()), file); !s.ok())
            return fail(trText("The address book was not created"), s);
        reloadBooks(file);
        tell(trText("Created %1.").arg(qs(file)));
    });
    ask->open();
}

void AddressBookWindow::renameBook() {
    const std::string old = currentBook();
    if (old.empty()) return;
    auto *ask = new QInputDialog(this);
    ask->setObjectName("renameBookDialog");
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowTitle(trText("Rename Address Book"));
    ask->setLabelText(trText("New name of %1:").arg(qs(old)));
    QString base = qs(old);
    // The suffix is taken off for editing: "friends.pab" is offered as "friends".
    if (base.endsWith(".pab")) base.chop(4);
    ask->setTextValue(base);
    // old is captured by value: this runs after renameBook has returned, and it names the book
    // that was chosen when the dialog opened.
    connect(ask, &QInputDialog::textValueSelected, this, [this, old](const QString &name) {
        std::string file;
        if (Status s = folder_.rename(old, ss(name.trimmed()), file); !s.ok())
            return fail(trText("%1 was not renamed").arg(qs(old)), s);
        reloadBooks(file);
        tell(trText("Renamed %1 to %2.").arg(qs(old), qs(file)));
    });
    ask->open();
}

void AddressBookWindow::deleteBook() {
    const std::string name = currentBook();
    if (name.empty()) return;
    auto *ask = new QMessageBox(QMessageBox::Warning, trText("Delete Address Book"),
                                trText("Delete the address book %1 with all its persons and groups?").arg(qs(name)),
                                QMessageBox::Cancel, this);
    ask->setObjectName("deleteBookDialog");
    ask->setAttribute(Qt::WA_DeleteOnClose);
    auto *yes = ask->addButton(trText("&Delete"), QMessageBox::DestructiveRole);
    yes->setObjectName("confirmDelete");
    // A book and all it holds go at once: Return must not take it.
    ask->setDefaultButton(QMessageBox::Cancel);
    ask->setEscapeButton(QMessageBox::Cancel);
    // Tied to the Delete button itself, so closing the box or pressing Escape removes nothing.
    connect(yes, &QPushButton::clicked, this, [this, name] {
        if (Status s = folder_.remove(name); !s.ok()) return fail(trText("%1 was not deleted").arg(qs(name)), s);
        // The deleted name is not in the new list, so the first remaining book is chosen.
        reloadBooks();
        tell(trText("Deleted %1.").arg(qs(name)));
    });
    ask->open();
}

void AddressBookWindow::addPerson() {
    if (currentBook().empty()) return;
    // The callback returns the Status of the change to the dialog; the message in the window waits
    // for accepted.
    auto *dialog = new PersonDialog(this, {}, [this](const pelmora::Person &p) {
        return change([&](AddressBookFile &f) { return f.addPersons({p}); });
    });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] { tell(trText("The person was added.")); });
    dialog->open();
}

void AddressBookWindow::addGroup() {
    if (currentBook().empty()) return;
    auto *dialog = new GroupDialog(this, {}, book_.persons, [this](const pelmora::Group &g) {
        return change([&](AddressBookFile &f) { return f.addGroup(g); });
    });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] { tell(trText("The group was added.")); });
    dialog->open();
}

// Also reached by a double click. The row gives the id, and the entry itself comes from book_,
// because row numbers differ from positions in book_ when the search hides entries.
void AddressBookWindow::editSelected() {
    const bool persons = tabs_->currentIndex() == 0;
    QTableWidget *t = persons ? persons_ : groups_;
    auto selected = t->selectedItems();
    if (selected.isEmpty()) return;
    auto id = static_cast<uint16_t>(t->item(selected.front()->row(), 0)->data(Qt::UserRole).toUInt());
    QDialog *dialog = nullptr;
    if (persons) {
        auto p = std::find_if(book_.persons.begin(), book_.persons.end(), [id](const auto &x) { return x.id == id; });
        if (p == book_.persons.end()) return;
        dialog = new PersonDialog(this, *p, [this](const pelmora::Person &edited) {
            return change([&](AddressBookFile &f) { return f.updatePerson(edited); });
        });
    } else {
        auto g = std::find_if(book_.groups.begin(), book_.groups.end(), [id](const auto &x) { return x.id == id; });
        if (g == book_.groups.end()) return;
        dialog = new GroupDialog(this, *g, book_.persons, [this](const pelmora::Group &edited) {
            return change([&](AddressBookFile &f) { return f.updateGroup(edited); });
        });
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] { tell(trText("The changes were saved.")); });
    dialog->open();
}

void AddressBookWindow::deleteSelected() {
    const bool persons = tabs_->currentIndex() == 0;
    QTableWidget *t = persons ? persons_ : groups_;
    auto selected = t->selectedItems();
    if (selected.isEmpty()) return;
    QTableWidgetItem *item = t->item(selected.front()->row(), 0);
    auto id = static_cast<uint16_t>(item->data(Qt::UserRole).toUInt());
    // Copied before the change: a successful one redraws the tables, which deletes item, and the
    // message below still needs the name.
    QString name = item->text();
    Status s = change([&](AddressBookFile &f) { return persons ? f.removePerson(id) : f.removeGroup(id); });
    if (!s.ok()) return fail(trText("%1 was not deleted").arg(name), s);
    tell(trText("Deleted %1.").arg(name));
}

void AddressBookWindow::importFile() {
    if (currentBook().empty()) return;
    auto *dialog = new ImportDialog(this, folder_.pathOf(currentBook()), [this](const QString &done) {
        // The dialog works on the file by its path, so book_ is out of date until it is read
        // again.
        reloadEntries();
        tell(done);
    });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void AddressBookWindow::exportFile() {
    if (currentBook().empty()) return;
    auto *dialog = new ExportDialog(this, folder_.pathOf(currentBook()), [this](const QString &done) { tell(done); });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// One window for the session: a second press brings it forward.
void AddressBookWindow::showSentFaxes() {
    // Closing deletes the window, so sentFaxes_ has to read as null from then on, or show() below
    // would reach a deleted one.
    if (!sentFaxes_) {
        sentFaxes_ = new vdz::sentfaxes::SentFaxesWindow(this);
        // Makes it a window of its own although it has a parent, which still deletes it along with
        // itself.
        sentFaxes_->setWindowFlag(Qt::Window);
        sentFaxes_->setAttribute(Qt::WA_DeleteOnClose);
    }
    sentFaxes_->show();
    sentFaxes_->raise();
    sentFaxes_->activateWindow();
}

void AddressBookWindow::setUpDevice() {
    auto *dialog = new DeviceDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void AddressBookWindow::openDirectory() {
    // May be empty: the directory still opens for looking, and a copy is then turned down. The
    // name is kept because change() writes to the book chosen at that moment; if the choice has
    // moved on, nothing is copied.
    const std::string book = currentBook();
    auto *dialog = new DirectoryDialog(this, qs(book), [this, book](const std::vector<pelmora::Person> &persons) {
        if (book.empty() || book != currentBook()) return trText("Choose the book to copy into in the window first.");
        // A person the book has (same name and fax number) is not copied again.
        std::vector<pelmora::Person> fresh;
        size_t there = 0;
        for (const auto &p : persons) {
            // Both fields must be equal to the letter. Of three persons with one already in the
            // book, two go into fresh and there becomes 1.
            bool has = std::any_of(book_.persons.begin(), book_.persons.end(),
                                   [&](const pelmora::Person &q) { return q.name == p.name && q.fax == p.fax; });
            if (has) ++there;
            else fresh.push_back(p);
        }
        // With nothing new the file is not opened for writing.
        if (!fresh.empty()) {
            // A successful change reads book_ again, so copying the same persons once more from
            // the open dialog finds them there.
            Status s = change([&](AddressBookFile &f) { return f.addPersons(fresh); });
            if (!s.ok()) return trText("Nothing was copied: %1").arg(qs(s.message));
        }
        return trText("%1 copied into %2, %3 already there.").arg(fresh.size()).arg(qs(book)).arg(there);
    });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace vdz::addressbook
