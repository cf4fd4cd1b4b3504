// The address book editor as a user works it, on Qt's offscreen platform, against real books
// in a private folder and a device emulator on loopback.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "apps/addressbook/AddressBookWindow.h"
#include "apps/addressbook/DeviceDialog.h"
#include "apps/addressbook/ExportDialog.h"
#include "apps/addressbook/GermanTexts.h"
#include "apps/addressbook/GroupDialog.h"
#include "apps/addressbook/ImportDialog.h"
#include "apps/addressbook/PersonDialog.h"
#include "pelmora/exchange/Exchange.h"
#include "pelmora/core/AddressBookFile.h"
#include "pelmora/core/DeviceSettings.h"
#include "tests/pelmora/PelmoraTestSupport.h"
#include "tests/qt/QtTestApp.h"

namespace vdz::addressbook {
namespace {

using pelmora::AddressBook;

// Deferred deletions are sent explicitly because processEvents does not deliver them when no event
// loop is running, as in a test body. Without this a dialog closed with deleteLater would live on
// and findChild would still return it. A pointer to a dialog that was closed before this call may
// therefore dangle after it.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// The search goes through all descendants of `in`. A missing widget is recorded as a failure but
// the test runs on and null is returned, so callers that use the result at once need the name to
// exist.
template <class T>
T *child(QWidget *in, const char *name) {
    T *found = in->findChild<T *>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Direct children are tried first because an open dialog is a descendant of the window and has a
// "message" label of its own, which a deep search from the window could return. The deep search is
// the fallback for a label nested in another widget. isVisibleTo asks whether the label would show
// if `w` did, so this also works on a window that was never shown. A hidden or absent label gives
// an empty string.
QString messageOf(QWidget *w) {
    auto *label = w->findChild<QLabel *>("message", Qt::FindDirectChildrenOnly);
    if (!label) label = w->findChild<QLabel *>("message");
    return label && label->isVisibleTo(w) ? label->text() : QString();
}

// The base class is constructed before the members, so the private folders are set up before the
// window is built and looks for books. Each test gets a new fixture and with it a new window.
class Editor : public pelmora::test::PrivateHome {
protected:
    // Opens the file itself instead of asking the window, so a test sees what was really saved. If
    // opening fails, the failure is recorded and an empty book is returned.
    AddressBook read(const std::string &file) {
        std::unique_ptr<pelmora::AddressBookFile> f;
        AddressBook book;
        EXPECT_TRUE(pelmora::AddressBookFile::open((books() / file).string(), pelmora::AddressBookFile::Mode::Read, f).ok());
        if (f) {
            EXPECT_TRUE(f->read(book).ok());
        }
        return book;
    }
    // Answers an input dialog that an earlier click has opened. The dialog must not block inside
    // that click, since the answer is given after it returns. The ASSERT leaves only this helper;
    // the calling test goes on.
    void answerText(const char *dialog, const QString &text) {
        settle();
        auto *ask = window.findChild<QInputDialog *>(dialog);
        ASSERT_NE(ask, nullptr) << dialog;
        ask->setTextValue(text);
        ask->done(QDialog::Accepted);
        settle();
    }
    // QAbstractButton::click does nothing on a disabled button, so the state is asserted first;
    // otherwise a test would fail later for no visible reason. Names such as "import" and "export"
    // occur both in the window and in its dialogs, so this is for the window's buttons while no
    // such dialog is open.
    void click(const char *name) {
        auto *b = child<QPushButton>(&window, name);
        ASSERT_TRUE(b->isEnabled()) << name;
        b->click();
        settle();
    }
    // Takes every row the table has, in table order, hidden ones included. Each row needs an item
    // in column `c`, as the item is used unchecked.
    QStringList column(const char *table, int c) {
        auto *t = child<QTableWidget>(&window, table);
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r) out << t->item(r, c)->text();
        return out;
    }
    // The names carry their extension and come in list order, so a comparison with a QStringList
    // checks the order as well.
    QStringList bookNames() {
        QStringList out;
        auto *list = child<QListWidget>(&window, "books");
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    // The table is itself a page of the tab widget, so it can be handed to setCurrentWidget
    // directly. Its tab is brought to the front before the row is selected.
    void selectRow(const char *table, int row) {
        auto *t = child<QTableWidget>(&window, table);
        child<QTabWidget>(&window, "tabs")->setCurrentWidget(t);
        t->selectRow(row);
        settle();
    }

    // Members are initialised in the order of declaration, so this one has to stay above `window`.
    QApplication &app = vdz::test::qtApp();  // before any widget
    AddressBookWindow window;
};

// One book is taken through its whole life: create, import, group, edit, import again. Each step
// builds on the state the step before left, so the order cannot be changed.
TEST_F(Editor, CreateABookImportWithASkippedEntryAddAndEditAGroup) {
    EXPECT_TRUE(bookNames().isEmpty());
    EXPECT_FALSE(child<QPushButton>(&window, "import")->isEnabled()) << "no book to import into";
    click("newBook");
    answerText("newBookDialog", "Office");
    EXPECT_EQ(bookNames(), QStringList{"Office.pab"});
    EXPECT_EQ(messageOf(&window), "Created Office.pab.");

    // Four entries, one for each outcome: a good one, a name of 33 characters, one without a fax
    // number and another good one. Binary mode keeps the CRLF line ends as written on every
    // platform.
    auto csv = scratch() / "list.csv";
    std::ofstream(csv, std::ios::binary) << "Name;Fax;Firma\r\nAnna Schmidt;030 1234;Schmidt AG\r\n"
                                         << std::string(33, 'x') << ";040 1\r\nNo Fax;\r\nBob Brown;040 5678;\r\n";
    click("import");
    auto *import = window.findChild<ImportDialog *>("importDialog");
    ASSERT_NE(import, nullptr);
    import->setFile(QString::fromStdString(csv.string()));
    EXPECT_EQ(child<QLabel>(import, "description")->text(), "Read as CSV, \";\", UTF-8.");
    auto *preview = child<QTableWidget>(import, "previewTable");
    ASSERT_EQ(preview->rowCount(), 4);
    // Nothing is imported while an invalid entry stops the import; the row says what it can be.
    EXPECT_EQ(preview->item(0, 3)->text(), "can be imported");
    EXPECT_EQ(preview->item(1, 0)->text(), "3");
    // The name has 33 characters, one more than the field takes, so this pins the limit from just
    // above it.
    EXPECT_EQ(preview->item(1, 3)->text(),
              "not valid: too long for its field: the name is longer than 32 characters");
    EXPECT_EQ(preview->item(2, 3)->text(), "skipped: no fax number");
    auto *importButton = child<QPushButton>(import, "import");
    EXPECT_FALSE(importButton->isEnabled()) << "an invalid entry stops the import until it is skipped";
    EXPECT_TRUE(messageOf(import).contains("not valid")) << messageOf(import).toStdString();
    // The checkbox updates the rows, the summary and the button within the call, so no settle is
    // needed before the checks below.
    child<QCheckBox>(import, "skipInvalid")->setChecked(true);
    // "skipped: " is nine characters long; the reason that follows it is left open here.
    EXPECT_EQ(preview->item(1, 3)->text().left(9), "skipped: ");
    EXPECT_EQ(preview->item(0, 3)->text(), "imported");
    // The three counts add up to the four rows of the preview: 2 + 1 + 1.
    EXPECT_EQ(child<QLabel>(import, "summary")->text(),
              "2 entries will be imported, 1 not valid skipped, 1 without a fax number passed over.");
    ASSERT_TRUE(importButton->isEnabled());
    importButton->click();
    settle();
    // Null shows that the dialog was destroyed, not just hidden. It also matters further down,
    // where the second import looks for a dialog of the same name.
    EXPECT_EQ(window.findChild<ImportDialog *>("importDialog"), nullptr);
    EXPECT_EQ(messageOf(&window), "Imported 2 entries, skipped 1.");
    EXPECT_EQ(column("persons", 0), (QStringList{"Anna Schmidt", "Bob Brown"}));
    EXPECT_EQ(column("persons", 2), (QStringList{"Schmidt AG", ""}));

    click("addGroup");
    auto *group = window.findChild<GroupDialog *>("groupDialog");
    ASSERT_NE(group, nullptr);
    child<QLineEdit>(group, "name")->setText("Team");
    auto *members = child<QListWidget>(group, "members");
    ASSERT_EQ(members->count(), 2);
    // The second row is checked before the first, so that the order of joining differs from the
    // order of the list and the check on the group's column can tell them apart.
    members->item(1)->setCheckState(Qt::Checked);
    members->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(child<QLabel>(group, "count")->text(), "2 of at most 35 members");
    child<QPushButton>(group, "save")->click();
    settle();
    EXPECT_EQ(column("groups", 0), QStringList{"Team"});
    EXPECT_EQ(column("groups", 1), QStringList{"Bob Brown, Anna Schmidt"}) << "members keep the order they joined in";

    // Editing a person keeps it in its group.
    selectRow("persons", 0);
    click("edit");
    auto *person = window.findChild<PersonDialog *>("personDialog");
    ASSERT_NE(person, nullptr);
    child<QLineEdit>(person, "fax")->setText("030 9999");
    child<QPushButton>(person, "save")->click();
    settle();
    // Read from the file, so the edit must have been saved when the dialog closed, with no
    // separate save of the book.
    AddressBook book = read("Office.pab");
    ASSERT_EQ(book.persons.size(), 2u);
    EXPECT_EQ(book.persons[0].fax, "030 9999");
    ASSERT_EQ(book.groups.size(), 1u);
    // A group refers to its members by id. Bob joined first and is persons[1], Anna is persons[0],
    // so the list must still be Bob's id and then Anna's: the edit may neither give Anna a new id
    // nor move her within the group.
    EXPECT_EQ(book.groups[0].members, (std::vector<uint16_t>{book.persons[1].id, book.persons[0].id}));

    // The same import again: everything is there, and the dialog says so before writing.
    click("import");
    import = window.findChild<ImportDialog *>("importDialog");
    ASSERT_NE(import, nullptr);
    import->setFile(QString::fromStdString(csv.string()));
    // The new dialog needs the box checked again. Otherwise the entry with the long name would
    // stop the import, and the message would be about that one and not about the entries already
    // in the book.
    child<QCheckBox>(import, "skipInvalid")->setChecked(true);
    EXPECT_FALSE(child<QPushButton>(import, "import")->isEnabled());
    EXPECT_TRUE(messageOf(import).contains("already in the address book")) << messageOf(import).toStdString();
    import->reject();
    settle();
}

// Every refusal is checked twice over: by the message the user gets and by the book, which must be
// unchanged afterwards.
TEST_F(Editor, FailedActionsSayWhyAndChangeNothing) {
    makeBook("Office.pab", {{pelmora::test::person("Anna", "1")}, {}});
    makeBook("Home.pab");
    window.selectBook("Office.pab");
    settle();
    // A second Anna with the same fax number.
    click("addPerson");
    auto *person = window.findChild<PersonDialog *>("personDialog");
    ASSERT_NE(person, nullptr);
    child<QLineEdit>(person, "name")->setText("Anna");
    child<QLineEdit>(person, "fax")->setText("1");
    child<QPushButton>(person, "save")->click();
    settle();
    // As the dialog was not closed, `person` is still valid after settle, and the steps below go
    // on with the same dialog and the text already in it.
    EXPECT_TRUE(person->isVisible()) << "the dialog stays open with its text";
    EXPECT_EQ(messageOf(person), "Cannot save: the address Anna, 1 already exists.");
    child<QLineEdit>(person, "fax")->setText("");
    child<QPushButton>(person, "save")->click();
    EXPECT_EQ(messageOf(person), "Cannot save: the fax number is empty.");
    // One character over the limit of 254. The fax number is then set to "2", which is neither
    // empty nor a duplicate of Anna's, so the note is the only thing left to refuse.
    child<QPlainTextEdit>(person, "note")->setPlainText(QString(255, 'n'));
    child<QLineEdit>(person, "fax")->setText("2");
    child<QPushButton>(person, "save")->click();
    EXPECT_EQ(messageOf(person), "Cannot save: the note is longer than 254 characters.");
    person->reject();
    settle();
    // Three refused saves and a cancel later, the file still holds only the Anna it began with.
    EXPECT_EQ(read("Office.pab").persons.size(), 1u);

    // Renaming onto another book, and names that lead out of the folder.
    click("renameBook");
    // The name is typed without an extension; the clash with Home.pab shows that the extension is
    // added before the names are compared.
    answerText("renameBookDialog", "Home");
    EXPECT_EQ(messageOf(&window), "Office.pab was not renamed: An address book named Home.pab exists already.");
    click("renameBook");
    answerText("renameBookDialog", "../Escape");
    // Only the start of the message is compared, up to the quoted name as it was typed.
    EXPECT_TRUE(messageOf(&window).startsWith("Office.pab was not renamed: \"../Escape\" cannot be the name"));
    EXPECT_EQ(bookNames(), (QStringList{"Home.pab", "Office.pab"}));
    click("renameBook");
    answerText("renameBookDialog", "Work");
    EXPECT_EQ(bookNames(), (QStringList{"Home.pab", "Work.pab"}));
    // The renamed book stays the current one, so the delete below acts on Work.pab without
    // selecting it again.
    EXPECT_EQ(window.currentBook(), "Work.pab");
    EXPECT_EQ(read("Work.pab").persons.size(), 1u) << "the book keeps its entries under its new name";

    // Deleting asks first; cancelling keeps the book.
    click("deleteBook");
    auto *ask = window.findChild<QMessageBox *>("deleteBookDialog");
    ASSERT_NE(ask, nullptr);
    ask->reject();
    // The refused message box has to be gone before the next one opens, because both have the same
    // object name and findChild could return the old one.
    settle();
    EXPECT_EQ(bookNames().size(), 2);
    click("deleteBook");
    ask = window.findChild<QMessageBox *>("deleteBookDialog");
    ASSERT_NE(ask, nullptr);
    child<QPushButton>(ask, "confirmDelete")->click();
    settle();
    EXPECT_EQ(bookNames(), QStringList{"Home.pab"});
    // The list alone could have dropped the name, so the file on disk is checked too.
    EXPECT_FALSE(std::filesystem::exists(books() / "Work.pab"));
}

// The limit is checked at both ends: in the dialog, which has to refuse the surplus members, and
// in the saved file.
TEST_F(Editor, AGroupTakesNoMoreMembersThanItsRecordHasRoomFor) {
    AddressBook content;
    // Two persons more than a group can hold. The names start at P100 so that all have three
    // digits and sort as text in the same order as by number; the fax numbers differ as well.
    for (int i = 0; i < PELM_MYFAX_GROUP_MAX_MEMBERS + 2; ++i)
        content.persons.push_back(pelmora::test::person("P" + std::to_string(100 + i), std::to_string(i)));
    makeBook("Many.pab", content);
    window.selectBook("Many.pab");
    settle();
    click("addGroup");
    auto *group = window.findChild<GroupDialog *>("groupDialog");
    ASSERT_NE(group, nullptr);
    child<QLineEdit>(group, "name")->setText("All");
    auto *members = child<QListWidget>(group, "members");
    // Checks every row in turn. Once the group is full, the dialog has to take back each further
    // check mark, so with a limit of 35 the rows 36 and 37 end up unchecked.
    for (int i = 0; i < members->count(); ++i) members->item(i)->setCheckState(Qt::Checked);
    EXPECT_EQ(group->members().size(), size_t{PELM_MYFAX_GROUP_MAX_MEMBERS});
    // The last row was checked after the group was full, so its mark must have been undone and not
    // merely left out of members().
    EXPECT_EQ(members->item(members->count() - 1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(messageOf(group), "A group holds at most 35 members.");
    child<QPushButton>(group, "save")->click();
    settle();
    AddressBook book = read("Many.pab");
    ASSERT_EQ(book.groups.size(), 1u);
    EXPECT_EQ(book.groups[0].members.size(), size_t{PELM_MYFAX_GROUP_MAX_MEMBERS});
}

TEST_F(Editor, SetsUpTheDeviceOnLoopbackAndReadsItsBook) {
    std::string deviceBook = makeBook("Device.pab", {{pelmora::test::person("Front Desk", "+1 555 0100"),
                                                  pelmora::test::person("Shipping", "+1 555 0101")},
                                                 {}});
    // The emulator serves the book made above and lives until the end of the test body, so it
    // outlasts every request the dialog makes.
    pelmora::test::Device device(scratch(), deviceBook, "open sesame");
    click("device");
    auto *dialog = window.findChild<DeviceDialog *>("deviceDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(child<QLabel>(dialog, "current")->text(), "No device is set up yet.");
    EXPECT_FALSE(child<QPushButton>(dialog, "read")->isEnabled());
    child<QLineEdit>(dialog, "address")->setText("not an address");
    // Called directly instead of through a button, so the result can be checked as soon as the
    // call returns.
    dialog->connectDevice();
    EXPECT_TRUE(messageOf(dialog).contains("is no numeric ADDRESS:PORT"));
    child<QLineEdit>(dialog, "address")->setText(QString::fromStdString(device.address()));
    child<QSpinBox>(dialog, "timeout")->setValue(3000);
    dialog->connectDevice();
    // Connecting only shows the device's fingerprint, so that the user can compare it. The
    // settings file must not exist until "confirm" is clicked, as the next check demands.
    EXPECT_EQ(child<QLabel>(dialog, "fingerprint")->text().toStdString(), device.fingerprint());
    EXPECT_FALSE(std::filesystem::exists(settings())) << "nothing is stored before the user confirms";
    child<QPushButton>(dialog, "confirm")->click();
    pelmora::DeviceSettings saved;
    // Loads the settings from the file again, which shows that address, fingerprint and timeout
    // were written and not just kept in the dialog. The timeout is in milliseconds in both places.
    ASSERT_TRUE(pelmora::DeviceSettings::load(saved).ok());
    EXPECT_EQ(saved.address(), device.address());
    EXPECT_EQ(saved.fingerprint, device.fingerprint());
    EXPECT_EQ(saved.timeoutMs, 3000);

    child<QLineEdit>(dialog, "password")->setText("wrong");
    dialog->readBook();
    EXPECT_EQ(messageOf(dialog), "The device refused the password.");
    // The field is emptied after a refused try as well, so the right password is entered from
    // scratch below.
    EXPECT_TRUE(child<QLineEdit>(dialog, "password")->text().isEmpty()) << "the password is not kept";
    child<QLineEdit>(dialog, "password")->setText("open sesame");
    dialog->readBook();
    EXPECT_EQ(messageOf(dialog), "Read 2 persons and 0 groups from the device.");
    auto *table = child<QTableWidget>(dialog, "deviceTable");
    ASSERT_EQ(table->rowCount(), 2);
    // Column 0 is the name and column 1 the fax number; the rows follow the order in the device's
    // book.
    EXPECT_EQ(table->item(0, 0)->text(), "Front Desk");
    EXPECT_EQ(table->item(1, 1)->text(), "+1 555 0101");
    dialog->reject();
    settle();
}

TEST_F(Editor, ExportWritesWhatImportReadsBack) {
    // The umlauts and the line break in the note are what a format is most likely to damage,
    // through its encoding or its escaping of line ends.
    makeBook("Office.pab", {{pelmora::test::person("Jürgen Müller", "+49 30 1", "Büro", "zwei\nZeilen")}, {}});
    window.selectBook("Office.pab");
    settle();
    for (const char *format : {"vcard21", "vcard3", "vcard4", "csv"}) {
        // The format is part of the name because three of the four formats end in ".vcf" and would
        // otherwise write to the same file.
        auto out = scratch() / (std::string("out-") + format);
        click("export");
        auto *dialog = window.findChild<QDialog *>("exportDialog");
        ASSERT_NE(dialog, nullptr);
        child<QLineEdit>(dialog, "file")->setText(QString::fromStdString(out.string()));
        auto *formats = child<QComboBox>(dialog, "format");
        // The strings in the loop are the data stored with the items of the combo box, not the
        // texts it shows, hence findData.
        formats->setCurrentIndex(formats->findData(format));
        child<QPushButton>(dialog, "export")->click();
        settle();
        // A name without an extension gets the format's.
        out += std::string(format) == "csv" ? ".csv" : ".vcf";
        ASSERT_TRUE(std::filesystem::exists(out)) << format << ": " << messageOf(&window).toStdString();
        EXPECT_EQ(messageOf(&window).toStdString(), "Exported 1 entry to " + out.string() + ".");
        std::string data;
        // Goes through the library's import functions and not the import dialog, so the content of
        // the file is tested without the dialog's rules about entries the book already holds.
        ASSERT_TRUE(pelmora::exchange::readImportFile(out.string(), data).ok());
        pelmora::exchange::ImportReading reading;
        ASSERT_TRUE(pelmora::exchange::readImport(data, std::string(format) == "csv" ? pelmora::exchange::Format::Csv
                                                                                   : pelmora::exchange::Format::VCard,
                                                  {}, reading)
                        .ok());
        ASSERT_EQ(reading.entries.size(), 1u) << format;
        EXPECT_EQ(reading.entries[0].person.name, "Jürgen Müller") << format;
        EXPECT_EQ(reading.entries[0].person.note, "zwei\nZeilen") << format;
    }
    // A folder that cannot be written: the window says so and leaves nothing behind.
    click("export");
    auto *dialog = window.findChild<QDialog *>("exportDialog");
    ASSERT_NE(dialog, nullptr);
    child<QLineEdit>(dialog, "file")->setText(QString::fromStdString((scratch() / "missing" / "out.vcf").string()));
    child<QPushButton>(dialog, "export")->click();
    settle();
    // The message appears in the dialog, not in the window, because a failed export leaves the
    // dialog open. The folder "missing" is not created for the user.
    EXPECT_TRUE(messageOf(dialog).startsWith("Nothing was exported: cannot write")) << messageOf(dialog).toStdString();
    dialog->reject();
    settle();
}

// Every export goes by default to the user's documents folder, named after the book with the
// format's extension, and the chooser offers that format; the window says the whole path.
TEST_F(Editor, ExportGoesToTheDocumentsFolderWithTheFormatsExtension) {
    makeBook("Office.pab", {{pelmora::test::person("Anna", "1")}, {}});
    window.selectBook("Office.pab");
    settle();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Guards the real home folder: the test writes into this location, so it stops here unless the
    // path lies within the private home.
    ASSERT_TRUE(documents.startsWith(QString::fromStdString(home().string()))) << documents.toStdString();
    click("export");
    auto *dialog = window.findChild<ExportDialog *>("exportDialog");
    ASSERT_NE(dialog, nullptr);
    auto *file = child<QLineEdit>(dialog, "file");
    auto *formats = child<QComboBox>(dialog, "format");
    EXPECT_EQ(file->text(), documents + "/Office.vcf");
    EXPECT_EQ(dialog->chooserFilter(), "vCard (*.vcf);;All files (*)");
    // Changing the format swaps the extension of the proposed file and the filter of the chooser
    // together.
    formats->setCurrentIndex(formats->findData("csv"));
    EXPECT_EQ(file->text(), documents + "/Office.csv");
    EXPECT_EQ(dialog->chooserFilter(), "CSV (*.csv);;All files (*)");
    struct Case {
        const char *typed;
        QString path;
    } cases[] = {
        {"list", documents + "/list.csv"},
        {"list.txt", documents + "/list.txt"},
        {"sub/../list", documents + "/list.csv"},
        {"~/x", QString::fromStdString((home() / "x.csv").string())},
    };
    // All cases run with CSV selected. "list" is taken relative to the documents folder and gets
    // ".csv"; "list.txt" keeps the extension that was typed; "sub/../list" is reduced to "list";
    // and "~/x" starts from the home folder instead.
    for (const auto &c : cases) {
        file->setText(c.typed);
        EXPECT_EQ(dialog->targetPath(), c.path) << c.typed;
    }
    // No documents folder yet: it is made, as a new account may not have one.
    file->setText("list");
    child<QPushButton>(dialog, "export")->click();
    settle();
    EXPECT_TRUE(std::filesystem::exists((documents + "/list.csv").toStdString()));
    EXPECT_EQ(messageOf(&window), "Exported 1 entry to " + documents + "/list.csv.");
}

TEST_F(Editor, DeletingABookAsksWithCancelAsTheDefault) {
    makeBook("Office.pab");
    window.selectBook("Office.pab");
    settle();
    click("deleteBook");
    auto *ask = window.findChild<QMessageBox *>("deleteBookDialog");
    ASSERT_NE(ask, nullptr);
    // Compares the two button pointers, so the default must be the Cancel button itself. The key
    // press below then tests the same from the user's side.
    EXPECT_EQ(ask->defaultButton(), ask->button(QMessageBox::Cancel));
    QTest::keyClick(ask, Qt::Key_Return);
    settle();
    EXPECT_EQ(bookNames(), QStringList{"Office.pab"}) << "Return keeps the book";
}

// The counts of the preview are the rows': entries all in the book already are not "to be
// imported" while their rows say otherwise.
TEST_F(Editor, ImportPreviewCountsAgreeWithItsRows) {
    // Two of the three entries in the CSV file are already in this book and only Cara is new, so
    // the expected counts are 1 and 2.
    makeBook("Office.pab", {{pelmora::test::person("Anna Schmidt", "030 1234"), pelmora::test::person("Bob Brown", "040 5678")}, {}});
    window.selectBook("Office.pab");
    settle();
    auto csv = scratch() / "again.csv";
    std::ofstream(csv, std::ios::binary) << "Name;Fax\r\nAnna Schmidt;030 1234\r\nBob Brown;040 5678\r\nCara Diaz;050 1\r\n";
    click("import");
    auto *import = window.findChild<ImportDialog *>("importDialog");
    ASSERT_NE(import, nullptr);
    import->setFile(QString::fromStdString(csv.string()));
    auto *preview = child<QTableWidget>(import, "previewTable");
    auto *summary = child<QLabel>(import, "summary");
    ASSERT_EQ(preview->rowCount(), 3);
    EXPECT_EQ(preview->item(0, 3)->text(), "already in the address book");
    EXPECT_EQ(preview->item(1, 3)->text(), "already in the address book");
    EXPECT_EQ(preview->item(2, 3)->text(), "can be imported");
    EXPECT_EQ(summary->text(), "1 entry can be imported, 2 already in the address book.");
    // Existing entries stop the import until "skipExisting" is checked, even though one entry is
    // new. That is why the wording changes from "can be imported" to "will be imported".
    EXPECT_FALSE(child<QPushButton>(import, "import")->isEnabled());
    child<QCheckBox>(import, "skipExisting")->setChecked(true);
    EXPECT_EQ(preview->item(0, 3)->text(), "skipped: already in the address book");
    EXPECT_EQ(preview->item(2, 3)->text(), "imported");
    EXPECT_EQ(summary->text(), "1 entry will be imported, 2 already in the address book skipped.");
    child<QPushButton>(import, "import")->click();
    settle();
    // Three names, not five: the two skipped entries were not added a second time.
    EXPECT_EQ(column("persons", 0), (QStringList{"Anna Schmidt", "Bob Brown", "Cara Diaz"}));
}

// A name longer than its record field is kept as typed or pasted and said, not cut; a note of
// several lines is shown whole in the table.
TEST_F(Editor, LongTextsAreSaidNotCutAndNotesAreShownWhole) {
    makeBook("Office.pab", {{pelmora::test::person("Anna", "1", "", "first line\nsecond line")}, {}});
    window.selectBook("Office.pab");
    settle();
    EXPECT_EQ(column("persons", 3), QStringList{"first line\nsecond line"});
    auto *table = child<QTableWidget>(&window, "persons");
    // Two lines of text need at least twice the line spacing; a row of the usual height would cut
    // off the second one.
    EXPECT_GE(table->rowHeight(0), 2 * table->fontMetrics().lineSpacing());
    click("addPerson");
    auto *dialog = window.findChild<PersonDialog *>("personDialog");
    ASSERT_NE(dialog, nullptr);
    // Half the size of the record field less one. The dialog's message has to name this same
    // number.
    const int most = PELM_NAME_FIELD_SIZE / 2 - 1;
    const QString longName(most + 8, 'n');
    auto *name = child<QLineEdit>(dialog, "name");
    name->setText(longName);
    // A maximum length set on the line edit would cut the text here without a word, so the whole
    // text must come back.
    EXPECT_EQ(name->text(), longName);
    EXPECT_EQ(messageOf(dialog), QString("The name is %1 characters long; it holds at most %2.").arg(most + 8).arg(most));
    child<QLineEdit>(dialog, "fax")->setText("2");
    child<QPushButton>(dialog, "save")->click();
    settle();
    // The fax number is valid and new, so the long name is the only reason left for the refusal.
    EXPECT_TRUE(messageOf(dialog).startsWith("Cannot save: ")) << messageOf(dialog).toStdString();
    // Exactly the limit is allowed, and the message goes away as the text changes, without another
    // save.
    name->setText(QString(most, 'n'));
    EXPECT_EQ(messageOf(dialog), "");
    dialog->reject();
    settle();
}

// The search finds names as the picker's does, with full case folding: "STRASSE" finds
// "Straße", which a plain comparison ignoring case would not.
TEST_F(Editor, TheSearchFoldsCaseAsThePickersDoes) {
    makeBook("Office.pab", {{pelmora::test::person("Hauptstraße", "1"), pelmora::test::person("ZOË", "2"),
                             pelmora::test::person("Bob", "3")}, {}});
    window.selectBook("Office.pab");
    settle();
    struct Case {
        const char *typed;
        QStringList shown;
    } cases[] = {{"STRASSE", {"Hauptstraße"}}, {"zoë", {"ZOË"}}, {"o", {"ZOË", "Bob"}}, {"x", {}}};
    // "STRASSE" needs ß folded to ss and "zoë" needs Ë folded to ë. "o" finds two names in either
    // case but not "Hauptstraße", which has none, and "x" empties the table.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        child<QLineEdit>(&window, "search")->setText(QString::fromUtf8(c.typed));
        settle();
        // The column takes in hidden rows too, so a match of the lists means that the search
        // removes the other rows from the table and does not just hide them.
        QStringList shown = column("persons", 0);
        // Both lists are sorted because this test is about which names are found, not their order.
        shown.sort();
        QStringList expected = c.shown;
        expected.sort();
        EXPECT_EQ(shown, expected);
    }
}

TEST_F(Editor, TheDeleteKeyRemovesTheSelectedEntry) {
    makeBook("Office.pab", {{pelmora::test::person("Anna", "1"), pelmora::test::person("Bob", "2")}, {}});
    window.selectBook("Office.pab");
    // The window must be shown here, since a widget in a hidden window cannot take the keyboard
    // focus that the Delete key relies on.
    window.show();
    settle();
    selectRow("persons", 0);
    auto *table = child<QTableWidget>(&window, "persons");
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Delete);
    settle();
    // The entry goes at once, with no question asked, unlike the deletion of a whole book.
    EXPECT_EQ(column("persons", 0), QStringList{"Bob"});
    EXPECT_EQ(messageOf(&window), "Deleted Anna.");
}

// The access keys of one window: each of the editor's buttons and labelled fields has one,
// and no two in a window share it, in English and in German.
std::map<QChar, QStringList> accessKeys(QWidget *window, QStringList *without) {
    std::map<QChar, QStringList> keys;
    auto take = [&](const QString &text) {
        // A doubled "&&" stands for a visible ampersand and is no access key, so the loop jumps
        // over such pairs. In "A && &B" the search stops at 2, finds a pair, goes on from 4 and
        // stops at 5, which gives the key "b".
        int at = text.indexOf('&');
        while (at >= 0 && at + 1 < text.size() && text[at + 1] == '&') at = text.indexOf('&', at + 2);
        // No single "&" was found, or it is the last character with nothing after it. The text is
        // then reported as lacking a key, unless it is empty or the caller passed no list.
        if (at < 0 || at + 1 >= text.size()) {
            if (without && !text.isEmpty()) *without << text;
            return;
        }
        // Keys are compared in lower case, as "S" and "s" are the same key to the user. Two texts
        // in one list are a clash.
        keys[text[at + 1].toLower()] << text;
    };
    for (auto *b : window->findChildren<QAbstractButton *>()) {
        if (!b->isVisibleTo(window) || b->inherits("QToolButton")) continue;
        // Qt's own OK, Cancel and Close take their key from Qt's translation, or none.
        auto *box = qobject_cast<QDialogButtonBox *>(b->parentWidget());
        auto *messageBox = qobject_cast<QMessageBox *>(window);
        // A button that was added with its own text has the standard button NoButton, so it is
        // still checked, even inside a button box or message box.
        if ((box && box->standardButton(b) != QDialogButtonBox::NoButton) ||
            (messageBox && messageBox->standardButton(b) != QMessageBox::NoButton))
            continue;
        take(b->text());
    }
    // Only a label with a buddy has a working access key, as the key moves the focus to the buddy.
    // A label without one is plain text and is left out.
    for (auto *l : window->findChildren<QLabel *>())
        if (l->buddy() && !qobject_cast<QLabel *>(l->buddy())) take(l->text());
    return keys;
}

// The trace puts the window's object name into each failure, since one test runs this for many
// windows. A clash lists all texts that share the key.
void expectAccessKeys(QWidget *window) {
    SCOPED_TRACE(window->objectName().toStdString());
    QStringList without;
    for (const auto &[key, texts] : accessKeys(window, &without)) {
        EXPECT_EQ(texts.size(), 1) << QString(key).toStdString() << ": " << texts.join(" | ").toStdString();
    }
    EXPECT_TRUE(without.isEmpty()) << without.join(" | ").toStdString();
}

// A fixture apart from Editor, because that one builds its window before the test body runs. Here
// the window is built inside eachWindow, so a test can install a translation first.
class EditorWindows : public pelmora::test::PrivateHome {
protected:
    QApplication &app = vdz::test::qtApp();
    // Opens each window of the editor in turn and hands it to `check`.
    void eachWindow(const std::function<void(QWidget *)> &check) {
        // A book with an entry is made and selected so that the buttons below are enabled; a click
        // on a disabled one would open nothing.
        makeBook("Office.pab", {{pelmora::test::person("Anna", "1")}, {}});
        AddressBookWindow window;
        window.selectBook("Office.pab");
        window.show();
        settle();
        check(&window);
        for (const char *button : {"addPerson", "addGroup", "import", "export", "device", "deleteBook"}) {
            child<QPushButton>(&window, button)->click();
            settle();
            QWidget *dialog = QApplication::activeModalWidget();
            // No modal widget is active, so the visible dialog among the window's children is
            // taken. Dialogs closed in earlier rounds are not visible and do not count.
            if (!dialog) {
                for (auto *d : window.findChildren<QDialog *>())
                    if (d->isVisible()) dialog = d;
            }
            ASSERT_NE(dialog, nullptr) << button;
            check(dialog);
            // Closed before the next button is tried, so that there is only one open dialog to
            // find in each round.
            if (auto *d = qobject_cast<QDialog *>(dialog)) d->reject();
            settle();
        }
    }
};

TEST_F(EditorWindows, ButtonsAndFieldsHaveAccessKeysWithoutClashes) {
    eachWindow(expectAccessKeys);
}

TEST_F(EditorWindows, UnderGermanEveryWordOfTheEditorIsGerman) {
    // The order matters: the language is set before the translation is installed, and that is done
    // before eachWindow builds the first widget with its texts.
    vdz::test::ScopedEnv language("LANGUAGE", "de");
    ASSERT_TRUE(installEditorTranslation());
    eachWindow([](QWidget *w) {
        expectAccessKeys(w);
        if (w->objectName() == "addressBookWindow") {
            EXPECT_EQ(w->windowTitle(), "Adressbuch-Editor");
            EXPECT_EQ(child<QPushButton>(w, "addPerson")->text(), "&Person hinzufügen...");
            EXPECT_EQ(child<QLineEdit>(w, "search")->placeholderText(), "Namen suchen");
        }
        if (w->objectName() == "importDialog") {
            auto *box = w->findChild<QDialogButtonBox *>();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), "Abbrechen");  // Qt's own, in German
        }
    });
    // Asked last, once every window has been opened and its texts looked up. Comparing with an
    // empty list makes a failure print the texts that are missing.
    EXPECT_EQ(untranslatedTexts(), std::vector<std::string>{});
}

// The program from the outside: it answers --help and --version, and without a display it
// says so in one line instead of Qt's abort.
TEST(EditorProgram, HelpVersionAndNoDisplay) {
    const std::string program = pelmora::test::tool("vuruzodoz-addressbook").string();
    // Clears the platform setting as well as both displays; otherwise the offscreen platform used
    // by the other tests could let the program start without a display.
    const std::map<std::string, std::string> noDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
    // Help and version must be answered before a QApplication is made, because without a display
    // its constructor would abort the process.
    auto help = vdz::test::run({program, "--help"}, noDisplay);
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can only match at the start, so this is a test for the prefix.
    EXPECT_EQ(help.out.rfind("Usage: vuruzodoz-addressbook ", 0), 0u) << help.out;
    auto version = vdz::test::run({program, "--version"}, noDisplay);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("vuruzodoz-addressbook 1.", 0), 0u) << version.out;
    auto none = vdz::test::run({program}, noDisplay);
    EXPECT_EQ(none.status, 2);
    // Exactly one line end means exactly one line of output; the abort of Qt would print more and
    // not exit with status 2.
    EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 1) << none.err;
    EXPECT_NE(none.err.find("no display"), std::string::npos) << none.err;
    auto stray = vdz::test::run({program, "book.pab"}, noDisplay);
    EXPECT_EQ(stray.status, 2);
}

}  // namespace
}  // namespace vdz::addressbook
