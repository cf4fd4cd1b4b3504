#pragma once
// Setting up the fax device that holds the printer's address book, and reading that book.
// Setting up is two steps: connecting shows the certificate's fingerprint, which the user
// compares with the one the device shows, and only confirming it stores the device; the
// password is asked for each read and never kept.
#include <QDialog>
#include <string>

#include "pelmora/core/DeviceSettings.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace vdz::addressbook {

class DeviceDialog : public QDialog {
public:
    explicit DeviceDialog(QWidget *parent);

    void connectDevice();
    void confirmDevice();
    void readBook();

private:
    void showSettings();

    pelmora::DeviceSettings settings_, candidate_;
    bool haveCandidate_ = false;
    QLineEdit *address_, *password_;
    QSpinBox *timeout_;
    QLabel *current_, *fingerprint_, *message_;
    QPushButton *confirm_, *read_;
    QTableWidget *table_;
};

}  // namespace vdz::addressbook
