#pragma once
// The address book editor's window: the books of the library's folder on the left, the
// persons and groups of the chosen book on the right, and every action on them. A failed
// action says why in the window's message line and leaves the book as it was.
#include <QMainWindow>
#include <QPointer>
#include <string>

#include "apps/addressbook/BookFolder.h"
#include "pelmora/core/Entries.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace vdz::sentfaxes {
class SentFaxesWindow;
}

namespace vdz::addressbook {

class AddressBookWindow : public QMainWindow {
public:
    AddressBookWindow();

    // The actions, as the buttons start them.
    void newBook();
    void renameBook();
    void deleteBook();
    void addPerson();
    void addGroup();
    void editSelected();
    void deleteSelected();
    void importFile();
    void exportFile();
    void setUpDevice();
    // Searches the company directory and copies chosen persons into the chosen book.
    void openDirectory();
    void showSentFaxes();

    // The file name of the chosen book; empty when none is chosen.
    std::string currentBook() const;
    // Reads the folder again and chooses the book.
    void selectBook(const std::string &fileName);

private:
    void reloadBooks(const std::string &select = {});
    void reloadEntries();
    void fillTables();
    void updateButtons();
    void fail(const QString &what, const pelmora::Status &status);
    void tell(const QString &text);
    template <class Change>
    pelmora::Status change(Change &&change);

    BookFolder folder_;
    bool folderReady_ = false;
    pelmora::AddressBook book_;
    QListWidget *books_;
    QLineEdit *search_;
    QTabWidget *tabs_;
    QTableWidget *persons_, *groups_;
    QPointer<vdz::sentfaxes::SentFaxesWindow> sentFaxes_;
    QPushButton *renameBook_, *deleteBook_, *addPerson_, *addGroup_, *edit_, *delete_, *import_, *export_;
    QLabel *message_;
};

}  // namespace vdz::addressbook
