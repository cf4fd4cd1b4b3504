#pragma once
// Searching the company directory and copying chosen persons (and the members of chosen
// groups) into the book shown in the window. The search runs on the server when the user
// presses Search or Return; what it found more than it shows is said under the list.
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "pelmora/Directory.h"
#include "pelmora/core/Entries.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace vdz::addressbook {

class DirectoryDialog : public QDialog {
public:
    // `copy` adds the persons to the window's book and answers the line to show.
    using Copy = std::function<QString(const std::vector<pelmora::Person> &persons)>;
    DirectoryDialog(QWidget *parent, const QString &book, Copy copy);
    ~DirectoryDialog() override;

    void search();
    void copySelected();

private:
    void say(const QString &text);
    bool connected();

    Copy copy_;
    pelmora::directory::Settings settings_;
    std::unique_ptr<pelmora::directory::Directory> directory_;
    std::vector<pelmora::directory::Entry> entries_;
    QLineEdit *text_;
    QTableWidget *table_;
    QLabel *message_;
    QPushButton *search_, *copyButton_;
};

}  // namespace vdz::addressbook
