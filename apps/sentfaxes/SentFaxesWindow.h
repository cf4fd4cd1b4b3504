#pragma once
// The Sent Faxes window: the device's faxes with what became of each recipient, a filter for
// the failed ones, "Send Again" (to the recipients chosen in the list below, else to the ones
// that failed) and "Cancel Fax" for what is not sent yet. It asks for the device password as
// the address book's device tab does; the password lives in this window's memory only while
// it is open, never on disk.
#include <QWidget>
#include <memory>
#include <string>

#include "apps/sentfaxes/SentFaxesModel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;

namespace vdz::sentfaxes {

class SentFaxesWindow : public QWidget {
public:
    explicit SentFaxesWindow(QWidget *parent = nullptr);
    ~SentFaxesWindow() override;

    // Selects the fax once it is listed (now, or when the faxes have been read).
    void showFax(const std::string &deviceJobId);
    // Lists the faxes as given, without asking the device (the list's own tests and benchmark).
    void setFaxes(std::vector<pelmora::SentFax> faxes);
    // Reads the device's faxes with the password typed; answers at once, the list comes later.
    void load();
    bool loading() const { return loading_; }

    SentFaxesModel &model() { return *model_; }
    const pelmora::SentFax *currentFax() const;
    QString message() const;

private:
    void loaded(std::vector<pelmora::SentFax> faxes, int32_t code, const std::string &why);
    void showRecipients();
    void sendAgain();
    void cancelFax();
    void say(const QString &text);
    void select(const std::string &id);

    std::unique_ptr<SentFaxesModel> model_;
    QLineEdit *password_;
    QPushButton *load_, *sendAgain_, *cancel_;
    QCheckBox *onlyFailed_;
    QTableView *jobs_;
    QTableWidget *recipients_;
    QLabel *message_;
    std::string typed_;      // the password the list was read with, for cancel and send again
    std::string wanted_;     // a fax to select once listed
    bool loading_ = false;
    std::shared_ptr<bool> alive_;
};

}  // namespace vdz::sentfaxes
