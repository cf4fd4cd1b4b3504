// The address book editor's company directory dialog over the shared slapd: a search, the
// members of a group and a person copied into the chosen book, each once.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <fstream>

#include <gtest/gtest.h>

#include "apps/addressbook/AddressBookWindow.h"
#include "apps/addressbook/DirectoryDialog.h"
#include "pelmora/core/AddressBookFile.h"
#include "tests/directory/PrivateDirectory.h"
#include "tests/pelmora/PelmoraTestSupport.h"
#include "tests/qt/QtTestApp.h"

namespace vdz::directorytest {
namespace {

// Drives the company directory dialog of the address book window through its real widgets, found
// by object name, and then reads the book file back to see what was written. The fixture writes
// directory settings for the shared server and a book with one person, and opens the window on
// that book. Each test opens the dialog, searches and checks the message label and table. Every
// click is followed by settle(), because results are looked at only after the pending events have
// run.
void settle() {
    // Objects given to deleteLater() are not reliably removed by processEvents() outside a running
    // event loop, so their deletion is forced first; otherwise findChild could still return a
    // dying widget.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

class DirectoryEditor : public pelmora::test::PrivateHome {
protected:
    void SetUp() override {
        SharedServer server = sharedServer();
        // Written before the window is made, so the directory button can be enabled from the
        // start. The limit of 20 is what the "Anna" search runs into.
        std::ofstream(settingsFile) << R"({"format": 1, "uri": ")" << server.uri << R"(", "base": ")" << kBase
                                    << R"(", "caFile": ")" << server.caFile << R"(", "sizeLimit": 20})";
        // Zoë is also a member of the Board group, so copying that group meets one person already
        // in the book.
        makeBook("office.pab", {{pelmora::Person{0, "Zoë Müller", "+49 89 5550103", "", "", 0}}, {}});
        window = std::make_unique<vdz::addressbook::AddressBookWindow>();
        window->selectBook("office.pab");
        settle();
    }
    vdz::addressbook::DirectoryDialog *openDialog() {
        auto *button = window->findChild<QPushButton *>("directory");
        // A missing button fails the test but does not crash it: the caller gets null and stops at
        // its ASSERT_NE.
        EXPECT_TRUE(button && button->isEnabled());
        if (!button) return nullptr;
        button->click();
        settle();
        return window->findChild<vdz::addressbook::DirectoryDialog *>("directoryDialog");
    }
    void searchFor(vdz::addressbook::DirectoryDialog *d, const QString &text) {
        d->findChild<QLineEdit *>("directorySearch")->setText(text);
        d->findChild<QPushButton *>("directorySearchButton")->click();
        settle();
    }
    static QString message(QWidget *w) { return w->findChild<QLabel *>("message")->text(); }
    // Opens the file afresh instead of asking the window, so it sees what was really saved. If
    // opening fails, the returned book is empty.
    pelmora::AddressBook read() {
        std::unique_ptr<pelmora::AddressBookFile> f;
        pelmora::AddressBook book;
        EXPECT_TRUE(pelmora::AddressBookFile::open((books() / "office.pab").string(), pelmora::AddressBookFile::Mode::Read, f).ok());
        if (f) {
            EXPECT_TRUE(f->read(book).ok());
        }
        return book;
    }

    // Members are destroyed in reverse order: the window goes first, while the environment
    // variables still point at the scratch settings.
    QApplication &app = vdz::test::qtApp();
    std::filesystem::path settingsFile = scratch() / "directory.json";
    vdz::test::ScopedEnv user{"PELMORA_DIRECTORY_SETTINGS", settingsFile.string()};
    // Names a file that is not created here, so settings of the machine itself cannot leak in.
    vdz::test::ScopedEnv system{"PELMORA_SYSTEM_DIRECTORY_SETTINGS", (scratch() / "none.json").string()};
    std::unique_ptr<vdz::addressbook::AddressBookWindow> window;
};

TEST_F(DirectoryEditor, CopiesChosenPersonsAndAGroupsMembersIntoTheBookOnce) {
    auto *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    auto *table = dialog->findChild<QTableWidget *>("directoryEntries");
    auto *copy = dialog->findChild<QPushButton *>("directoryCopyButton");

    searchFor(dialog, "Anna");
    EXPECT_EQ(table->rowCount(), 20);
    EXPECT_EQ(message(dialog), "more than 20 found; type more to narrow");

    searchFor(dialog, "Board");
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), "Group");
    EXPECT_FALSE(copy->isEnabled()) << "nothing chosen";
    table->selectRow(0);
    settle();
    ASSERT_TRUE(copy->isEnabled());
    copy->click();
    settle();
    // Zoë was in the book already; Star * Power is new. The board's member without a fax
    // number and the one that is gone are not persons to copy.
    EXPECT_EQ(message(dialog), "1 copied into office.pab, 1 already there.");
    searchFor(dialog, "Shown Name");
    table->selectRow(0);
    settle();
    copy->click();
    settle();
    auto book = read();
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> persons;
    for (const auto &p : book.persons) persons.emplace_back(p.name, p.fax, p.company, p.note);
    // Sorted so that the comparison does not depend on the order in which the book stores its
    // persons.
    std::sort(persons.begin(), persons.end());
    EXPECT_EQ(persons, (decltype(persons){{"Shown Name", "+1 555 0106", "Display Co", "Director"},
                                          {"Star * Power", "+1 555 0100", "Asterisk Ltd", ""},
                                          {"Zoë Müller", "+49 89 5550103", "", ""}}));
}

TEST_F(DirectoryEditor, AFaultIsOneLineInTheDialog) {
    // Replaces the settings after SetUp has made the window, so the expected message depends on
    // the new URI being picked up when the dialog is opened or searched.
    std::ofstream(settingsFile) << R"({"format": 1, "uri": "ldap://127.0.0.1:1", "base": ")" << kBase << R"("})";
    auto *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    searchFor(dialog, "Anna");
    EXPECT_TRUE(message(dialog).startsWith("The directory server cannot be reached: ")) << message(dialog).toStdString();
    EXPECT_FALSE(message(dialog).contains('\n'));
    EXPECT_EQ(dialog->findChild<QTableWidget *>("directoryEntries")->rowCount(), 0);
}

}  // namespace
}  // namespace vdz::directorytest
