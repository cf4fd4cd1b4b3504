#pragma once
// Small pieces that every window of the editor shares.
#include <QString>
#include <functional>
#include <string>

#include "apps/addressbook/GermanTexts.h"
#include "pelmora/core/Status.h"

class QDialog;
class QFormLayout;
class QLabel;
class QWidget;

namespace vdz::addressbook {

inline QString qs(const std::string &text) { return QString::fromStdString(text); }
inline std::string ss(const QString &text) { return text.toStdString(); }

inline QString counted(size_t n, const char *one, const char *many) {
    return QString::number(n) + " " + trText(n == 1 ? one : many);
}

// The line under a window's controls that tells the user what went wrong, or what was done.
QLabel *makeMessageLabel(QWidget *parent);
void showError(QLabel *label, const QString &text);
void showInfo(QLabel *label, const QString &text);

// The dialog's form, its message line, and a button box whose accept button (named
// `acceptName`, titled `acceptTitle`) accepts the dialog; answers the message line.
QLabel *layOutDialog(QDialog *dialog, QFormLayout *form, const char *acceptName, const QString &acceptTitle);

// Checks, then saves; on either failure the message line says why and false is answered.
bool checkAndSave(QLabel *message, const pelmora::Status &check, const std::function<pelmora::Status()> &save);

}  // namespace vdz::addressbook
