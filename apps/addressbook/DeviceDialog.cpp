/*
 * Sets up a fax device in two steps and shows the address book stored on it. Connecting probes the
 * typed address and keeps the result in candidate_; confirming saves that candidate and loads it
 * back into settings_. Reading uses settings_ alone, so the password goes to the saved device and
 * not to one still waiting for confirmation. haveCandidate_ and the confirm button change
 * together, and outcomes appear in message_.
 */
#include "apps/addressbook/DeviceDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <openssl/crypto.h>

#include "apps/addressbook/Widgets.h"
#include "pelmora/core/DeviceClient.h"

namespace vdz::addressbook {

using pelmora::DeviceSettings;
using pelmora::Status;

DeviceDialog::DeviceDialog(QWidget *parent) : QDialog(parent) {
    setObjectName("deviceDialog");
    setWindowTitle(trText("Fax Device"));
    current_ = new QLabel(this);
    current_->setObjectName("current");
    current_->setWordWrap(true);
    current_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    address_ = new QLineEdit(this);
    address_->setObjectName("address");
    address_->setPlaceholderText(trText("192.0.2.10:8443 or [2001:db8::10]:8443"));
    timeout_ = new QSpinBox(this);
    timeout_->setObjectName("timeout");
    // The spin box clamps typed and loaded values to these limits, so connectDevice() takes its
    // value without a check of its own.
    timeout_->setRange(DeviceSettings::kMinTimeoutMs, DeviceSettings::kMaxTimeoutMs);
    timeout_->setSingleStep(500);
    timeout_->setSuffix(trText(" ms"));
    auto *connectButton = new QPushButton(trText("Co&nnect"), this);
    connectButton->setObjectName("connect");
    connect(connectButton, &QPushButton::clicked, this, [this] { connectDevice(); });
    fingerprint_ = new QLabel(this);
    fingerprint_->setObjectName("fingerprint");
    fingerprint_->setWordWrap(true);
    fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    confirm_ = new QPushButton(trText("This Is &My Device's Certificate"), this);
    confirm_->setObjectName("confirm");
    // Stays disabled until a probe has delivered a fingerprint to compare.
    confirm_->setEnabled(false);
    connect(confirm_, &QPushButton::clicked, this, [this] { confirmDevice(); });

    auto *setup = new QGroupBox(trText("Set Up"), this);
    auto *form = new QFormLayout(setup);
    form->addRow(trText("&Address:"), address_);
    form->addRow(trText("&Time-out:"), timeout_);
    form->addRow(QString(), connectButton);
    form->addRow(trText("Certificate:"), fingerprint_);
    form->addRow(QString(), confirm_);

    password_ = new QLineEdit(this);
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    read_ = new QPushButton(trText("&Read Address Book"), this);
    read_->setObjectName("read");
    connect(read_, &QPushButton::clicked, this, [this] { readBook(); });
    // Return starts a read even while the Read button is disabled, which is why readBook() checks
    // for a device itself.
    connect(password_, &QLineEdit::returnPressed, this, [this] { readBook(); });
    table_ = new QTableWidget(0, 2, this);
    table_->setObjectName("deviceTable");
    table_->setHorizontalHeaderLabels({trText("Name"), trText("Fax Number")});
    table_->verticalHeader()->hide();
    table_->setAccessibleName(trText("The Device's Address Book"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    auto *readBox = new QGroupBox(trText("The Device's Address Book"), this);
    auto *readLayout = new QVBoxLayout(readBox);
    auto *passwordRow = new QHBoxLayout;
    auto *passwordLabel = new QLabel(trText("&Password:"), readBox);
    passwordLabel->setBuddy(password_);
    passwordRow->addWidget(passwordLabel);
    passwordRow->addWidget(password_, 1);
    passwordRow->addWidget(read_);
    readLayout->addLayout(passwordRow);
    readLayout->addWidget(table_, 1);

    message_ = makeMessageLabel(this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(current_);
    layout->addWidget(setup);
    layout->addWidget(readBox, 1);
    layout->addWidget(message_);
    layout->addWidget(buttons);
    resize(560, 600);
    // Comes last because it writes to widgets created above, among them message_ and read_.
    showSettings();
}

// Loads the saved settings into settings_ and brings the widgets in line with them. It runs at
// start and again after a confirmed set-up.
void DeviceDialog::showSettings() {
    Status s = DeviceSettings::load(settings_);
    if (!s.ok()) {
        current_->setText(trText("The device settings cannot be read."));
        showError(message_, qs(s.message));
        read_->setEnabled(false);
        return;
    }
    if (settings_.hasDevice()) {
        // Both strings go into one arg() call, so a percent sign in the first is not taken for a
        // placeholder of the second; the number then fills %3.
        current_->setText(trText("Device: %1\nCertificate: %2\nTime-out: %3 ms")
                              .arg(qs(settings_.address()), qs(settings_.fingerprint))
                              .arg(settings_.timeoutMs));
        // Only an empty field is filled, so an address the user has typed survives a reload.
        if (address_->text().isEmpty()) address_->setText(qs(settings_.address()));
    } else {
        current_->setText(trText("No device is set up yet."));
    }
    timeout_->setValue(settings_.timeoutMs);
    read_->setEnabled(settings_.hasDevice());
}

// Any earlier candidate is dropped before the new address is looked at. A mistyped address or a
// silent device therefore leaves nothing to confirm, and the old fingerprint is no longer on
// screen.
void DeviceDialog::connectDevice() {
    haveCandidate_ = false;
    confirm_->setEnabled(false);
    fingerprint_->clear();
    // Starting from a copy keeps settings_ unchanged until the user confirms, while fields not set
    // here carry over.
    candidate_ = settings_;
    if (!DeviceSettings::parseAddress(ss(address_->text().trimmed()), candidate_.host, candidate_.port))
        return showError(message_, trText("\"%1\" is no numeric ADDRESS:PORT (for example 192.0.2.10:8443).")
                                       .arg(address_->text().trimmed()));
    candidate_.timeoutMs = timeout_->value();
    std::string seen;
    bool readable = false;
    Status s = pelmora::DeviceClient(candidate_).probe(seen, readable);
    if (!s.ok()) return showError(message_, trText("The device at %1 does not answer: %2.").arg(qs(candidate_.address()), qs(s.message)));
    // Replaces the fingerprint copied from settings_ with the one just seen. Later edits to the
    // address or time-out fields do not reach the candidate until the next connect.
    candidate_.fingerprint = seen;
    haveCandidate_ = true;
    fingerprint_->setText(qs(seen));
    confirm_->setEnabled(true);
    showInfo(message_, trText("Compare this fingerprint with the one the device shows; confirm it only when they are the same."));
}

// Saves exactly what was probed. If saving fails, the candidate and the button stay as they are,
// so the user can try again without another connect.
void DeviceDialog::confirmDevice() {
    if (!haveCandidate_) return;
    if (Status s = candidate_.save(); !s.ok())
        return showError(message_, trText("The device was not set up: %1.").arg(qs(s.message)));
    haveCandidate_ = false;
    confirm_->setEnabled(false);
    // Has to run before the message below, which takes its address from the reloaded settings_.
    showSettings();
    showInfo(message_, trText("The device %1 is set up.").arg(qs(settings_.address())));
}

void DeviceDialog::readBook() {
    if (!settings_.hasDevice()) return showError(message_, trText("Set up the device first."));
    // The UTF-8 bytes are copied with their explicit size, giving two buffers that hold the
    // password and are both wiped below.
    QByteArray typed = password_->text().toUtf8();
    std::string password(typed.constData(), static_cast<size_t>(typed.size()));
    pelmora::AddressBook book;
    Status s = pelmora::DeviceClient(settings_).readAddressBook(password, book);
    // Runs before the result is examined, so the failure path wipes the buffers too. Unlike a
    // plain memset(), this call is not optimized away when the buffer is not read again.
    OPENSSL_cleanse(password.data(), password.size());
    OPENSSL_cleanse(typed.data(), static_cast<size_t>(typed.size()));
    password_->clear();
    // Emptied before the check, so a failed read does not leave the rows of an earlier one on
    // show.
    table_->setRowCount(0);
    if (!s.ok()) {
        return showError(message_, s.code == PELM_ERR_PASSWORD
                                       ? trText("The device refused the password.")
                                       : trText("The device's address book cannot be read: %1.").arg(qs(s.message)));
    }
    int row = 0;
    // The rows must exist before setItem() can fill them. With 3 persons and 2 groups the table
    // gets 5 rows: persons take 0 to 2, groups 3 and 4.
    table_->setRowCount(static_cast<int>(book.persons.size() + book.groups.size()));
    for (const auto &p : book.persons) {
        table_->setItem(row, 0, new QTableWidgetItem(qs(p.name)));
        // The row advances only with the second column, so both cells of an entry share one row.
        // The table takes ownership of the items.
        table_->setItem(row++, 1, new QTableWidgetItem(qs(p.fax)));
    }
    // row carries on from the persons. A group has its member count where a person has the fax
    // number.
    for (const auto &g : book.groups) {
        table_->setItem(row, 0, new QTableWidgetItem(qs(g.name)));
        table_->setItem(row++, 1, new QTableWidgetItem(trText("Group of %1").arg(counted(g.members.size(), "person", "persons"))));
    }
    showInfo(message_, trText("Read %1 and %2 from the device.")
                           .arg(counted(book.persons.size(), "person", "persons"), counted(book.groups.size(), "group", "groups")));
}

}  // namespace vdz::addressbook
