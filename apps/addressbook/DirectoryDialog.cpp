/*
 * Searches a directory server and hands the chosen rows to the window as persons. A search fills
 * entries_ and the table in the same order, so the copy step can go from a selected row number
 * back to its entry. Both steps share one connection, which is opened on first need, kept while it
 * works and dropped when a request fails, so that the next step opens a new one. The members of a
 * group are fetched only when the group is copied, not when it is found.
 */
#include "apps/addressbook/DirectoryDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "apps/addressbook/GermanTexts.h"
#include "apps/addressbook/Widgets.h"

namespace vdz::addressbook {

namespace dir = pelmora::directory;

namespace {

// The fault in the user's words; the library's line (it names the server, never a password)
// follows it.
QString faultText(const pelmora::Status &s) {
    // A missing setup gets a fixed line without the library's message; a code with no case of its
    // own gets the general line at the end.
    switch (s.code) {
    case dir::kNotSetUp: return trText("No company directory is set up (pelmora-abook directory setup).");
    case dir::kUnreachable: return trText("The directory server cannot be reached: %1").arg(qs(s.message));
    case dir::kTimedOut: return trText("The directory server did not answer in time: %1").arg(qs(s.message));
    case dir::kTls: return trText("No secure connection to the directory server: %1").arg(qs(s.message));
    case dir::kBindRefused: return trText("The directory server refused the sign-in: %1").arg(qs(s.message));
    case dir::kNoBase: return trText("The search base of the directory does not exist: %1").arg(qs(s.message));
    default: return trText("The directory search failed: %1").arg(qs(s.message));
    }
}

}  // namespace

// An empty `book` means that the window has no book to copy into: the dialog can still search, but
// its copy button stays disabled.
DirectoryDialog::DirectoryDialog(QWidget *parent, const QString &book, Copy copy)
    : QDialog(parent), copy_(std::move(copy)) {
    setObjectName("directoryDialog");
    setWindowTitle(trText("Company Directory"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    text_ = new QLineEdit(this);
    text_->setObjectName("directorySearch");
    text_->setPlaceholderText(trText("Name or fax number"));
    search_ = new QPushButton(trText("&Search"), this);
    search_->setObjectName("directorySearchButton");
    search_->setDefault(true);
    row->addWidget(text_);
    row->addWidget(search_);
    layout->addLayout(row);
    table_ = new QTableWidget(0, 3, this);
    table_->setObjectName("directoryEntries");
    table_->setHorizontalHeaderLabels({trText("Name"), trText("Fax Number"), trText("Company")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    layout->addWidget(table_);
    message_ = new QLabel(this);
    message_->setObjectName("message");
    message_->setWordWrap(true);
    layout->addWidget(message_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    copyButton_ = buttons->addButton(book.isEmpty() ? trText("Copy into the Book") : trText("Copy into %1").arg(book),
                                     QDialogButtonBox::ActionRole);
    copyButton_->setObjectName("directoryCopyButton");
    copyButton_->setEnabled(false);
    copyButton_->setAutoDefault(false);
    layout->addWidget(buttons);
    resize(640, 480);

    connect(search_, &QPushButton::clicked, this, [this] { search(); });
    connect(text_, &QLineEdit::returnPressed, this, [this] { search(); });
    connect(copyButton_, &QPushButton::clicked, this, [this] { copySelected(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // `book` is captured by value because the parameter is a reference that need not outlive the
    // constructor, while this runs at each change of the selection.
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this, book] {
        copyButton_->setEnabled(!book.isEmpty() && !table_->selectionModel()->selectedRows().isEmpty());
    });
    // Without usable settings the dialog still opens, to show the reason, but the search is
    // switched off.
    if (pelmora::Status s = dir::Settings::load(settings_); !s.ok()) {
        say(faultText(s));
        search_->setEnabled(false);
        text_->setEnabled(false);
    }
}

DirectoryDialog::~DirectoryDialog() = default;

void DirectoryDialog::say(const QString &text) {
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
}

// Answers whether directory_ can be used, opening it if needed. On failure the reason is already
// shown, so callers just return.
bool DirectoryDialog::connected() {
    if (directory_) return true;
    pelmora::Status s = dir::Directory::open(settings_, directory_);
    if (!s.ok()) say(faultText(s));
    return s.ok();
}

void DirectoryDialog::search() {
    // Rows and entries are emptied together before anything can fail, so a failed search leaves no
    // rows without entries behind them.
    table_->setRowCount(0);
    entries_.clear();
    say({});
    if (!connected()) return;
    dir::Result result;
    pelmora::Status s = directory_->search(text_->text().toStdString(), result);
    if (!s.ok()) {
        directory_.reset();  // opened again for the next search
        return say(faultText(s));
    }
    entries_ = std::move(result.entries);
    table_->setRowCount(static_cast<int>(entries_.size()));
    for (size_t i = 0; i < entries_.size(); ++i) {
        const auto &e = entries_[i];
        int r = static_cast<int>(i);
        table_->setItem(r, 0, new QTableWidgetItem(qs(e.name)));
        // A group shows the word for a group in place of a number.
        table_->setItem(r, 1, new QTableWidgetItem(e.group ? trText("Group") : qs(e.fax)));
        table_->setItem(r, 2, new QTableWidgetItem(qs(e.company)));
    }
    if (result.more) say(trText("more than %1 found; type more to narrow").arg(entries_.size()));
    else say(trText("%1 found").arg(entries_.size()));
}

void DirectoryDialog::copySelected() {
    std::vector<pelmora::Person> persons;
    // Name and number together make a person distinct: someone chosen directly and again through a
    // group is passed on once, with the company and note met first, while one name with two
    // numbers gives two persons.
    std::set<std::pair<std::string, std::string>> taken;
    auto take = [&](const dir::Entry &e) {
        if (!taken.insert({e.name, e.fax}).second) return;
        pelmora::Person p;
        p.name = e.name;
        p.fax = e.fax;
        p.company = e.company;
        p.note = e.note;
        persons.push_back(std::move(p));
    };
    auto rows = table_->selectionModel()->selectedRows();
    std::vector<int> indexes;
    // The selection need not come in table order; rows picked as 5, 2, 3 are copied as 2, 3, 5.
    for (const auto &r : rows) indexes.push_back(r.row());
    std::sort(indexes.begin(), indexes.end());
    for (int i : indexes) {
        if (i < 0 || static_cast<size_t>(i) >= entries_.size()) continue;
        const auto &e = entries_[static_cast<size_t>(i)];
        if (!e.group) {
            take(e);
            continue;
        }
        if (!connected()) return;
        std::vector<dir::Entry> members;
        // One group that cannot be read ends the whole copy. The persons gathered so far are
        // dropped, since copy_ is called only after the loop.
        if (pelmora::Status s = directory_->members(e, members); !s.ok()) {
            directory_.reset();
            return say(faultText(s));
        }
        for (const auto &m : members) take(m);
    }
    say(copy_(persons));
}

}  // namespace vdz::addressbook
