/*
 * Lists the device's faxes above the recipients of the current one, and sends again or cancels.
 * load() reads the faxes on a detached thread; the result returns through the application's event
 * loop to loaded(), which hands it to setFaxes(). The list's current row drives the rest:
 * showRecipients() fills the recipient table from it and decides which buttons can be pressed. The
 * password stays in typed_ for sendAgain() and cancelFax(), and is wiped when a reading fails or
 * the window is destroyed.
 */
#include "apps/sentfaxes/SentFaxesWindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>
#include <thread>

#include <openssl/crypto.h>

#include "apps/sentfaxes/SentFaxesTexts.h"
#include "pelmora/SentFaxes.h"

namespace vdz::sentfaxes {
namespace {

QString qs(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Overwrites the bytes before clearing, since clear() alone sets the length to zero and leaves the
// characters in memory.
void wipe(std::string &s) {
    OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

}  // namespace

SentFaxesWindow::SentFaxesWindow(QWidget *parent)
    : QWidget(parent), model_(std::make_unique<SentFaxesModel>()), alive_(std::make_shared<bool>(true)) {
    setObjectName("sentFaxes");
    setWindowTitle(sfText("Sent Faxes"));
    auto *layout = new QVBoxLayout(this);

    auto *passwordRow = new QHBoxLayout;
    password_ = new QLineEdit(this);
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    auto *passwordLabel = new QLabel(sfText("Device &password:"), this);
    passwordLabel->setBuddy(password_);
    load_ = new QPushButton(sfText("&Show Faxes"), this);
    load_->setObjectName("load");
    passwordRow->addWidget(passwordLabel);
    passwordRow->addWidget(password_, 1);
    passwordRow->addWidget(load_);
    layout->addLayout(passwordRow);

    onlyFailed_ = new QCheckBox(sfText("Only &failed"), this);
    onlyFailed_->setObjectName("onlyFailed");
    layout->addWidget(onlyFailed_);

    jobs_ = new QTableView(this);
    jobs_->setObjectName("jobs");
    jobs_->setModel(model_.get());
    jobs_->setSelectionBehavior(QAbstractItemView::SelectRows);
    jobs_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every row of one height and no column sized to its contents: a list of ten thousand
    // faxes opens without measuring each of them.
    jobs_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    jobs_->verticalHeader()->hide();
    jobs_->horizontalHeader()->setStretchLastSection(true);
    jobs_->setColumnWidth(SentFaxesModel::Received, 130);
    jobs_->setColumnWidth(SentFaxesModel::Document, 140);
    jobs_->setColumnWidth(SentFaxesModel::Sender, 120);
    layout->addWidget(jobs_, 3);

    recipients_ = new QTableWidget(0, 6, this);
    recipients_->setObjectName("recipients");
    recipients_->setHorizontalHeaderLabels({sfText("Name"), sfText("Number"), sfText("Status"), sfText("Tries"),
                                            sfText("Pages"), sfText("Reason")});
    recipients_->setSelectionBehavior(QAbstractItemView::SelectRows);
    recipients_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    recipients_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    recipients_->verticalHeader()->hide();
    recipients_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(recipients_, 2);

    auto *buttons = new QHBoxLayout;
    message_ = new QLabel(this);
    message_->setObjectName("message");
    message_->setWordWrap(true);
    sendAgain_ = new QPushButton(sfText("Send &Again"), this);
    sendAgain_->setObjectName("sendAgain");
    cancel_ = new QPushButton(sfText("&Cancel Fax"), this);
    cancel_->setObjectName("cancelFax");
    buttons->addWidget(message_, 1);
    buttons->addWidget(cancel_);
    buttons->addWidget(sendAgain_);
    layout->addLayout(buttons);
    resize(760, 560);

    connect(load_, &QPushButton::clicked, this, [this] { load(); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { load(); });
    // The id is copied before the filter changes, because afterwards the same row number can mean
    // another fax.
    connect(onlyFailed_, &QCheckBox::toggled, this, [this](bool on) {
        const pelmora::SentFax *f = currentFax();
        std::string id = f ? f->id : std::string();
        model_->setOnlyFailed(on);
        if (!id.empty()) select(id);
        showRecipients();
    });
    // Connected only after setModel(), which gives the view a new selection model; a connection to
    // the earlier one would never fire.
    connect(jobs_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { showRecipients(); });
    connect(sendAgain_, &QPushButton::clicked, this, [this] { sendAgain(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelFax(); });
    // With no fax current and no password typed yet, this starts both fax buttons disabled.
    showRecipients();
    say(sfText("Type the device password."));
}

// Runs on the window's thread, as the queued result of load() does, so the two cannot overlap: a
// result delivered later finds the flag false or already gone and does not touch the window.
SentFaxesWindow::~SentFaxesWindow() {
    *alive_ = false;
    wipe(typed_);
}

void SentFaxesWindow::say(const QString &text) { message_->setText(text); }

QString SentFaxesWindow::message() const { return message_->text(); }

// Goes by the current row, not by the selection; null when no row is current.
const pelmora::SentFax *SentFaxesWindow::currentFax() const {
    QModelIndex at = jobs_->selectionModel()->currentIndex();
    return at.isValid() ? model_->faxAt(at.row()) : nullptr;
}

void SentFaxesWindow::select(const std::string &id) {
    int row = model_->rowOf(id);
    if (row < 0 && model_->onlyFailed()) {
        // A fax without a failed recipient is hidden by the filter, so the filter is lifted.
        // setChecked() runs the toggled handler before it returns, so the second rowOf() already
        // searches the full list.
        onlyFailed_->setChecked(false);
        row = model_->rowOf(id);
    }
    if (row < 0) return;
    jobs_->selectionModel()->setCurrentIndex(model_->index(row, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    jobs_->scrollTo(model_->index(row, 0));
}

void SentFaxesWindow::showFax(const std::string &deviceJobId) {
    // Until the faxes have been read, the fax waits to be selected.
    if (model_->total() == 0) {
        // Only the latest id is kept. A device with no faxes looks the same as a list not read
        // yet, so the id goes on waiting then too.
        wanted_ = deviceJobId;
        return;
    }
    // Under the filter a missing row may only be hidden, so that case goes on to select(), which
    // lifts the filter and looks again.
    if (model_->rowOf(deviceJobId) < 0 && !model_->onlyFailed())
        return say(sfText("The device keeps no fax %1.").arg(qs(deviceJobId)));
    select(deviceJobId);
}

void SentFaxesWindow::setFaxes(std::vector<pelmora::SentFax> faxes) {
    model_->setFaxes(std::move(faxes));
    say(model_->total() == 1 ? sfText("1 fax") : sfText("%1 faxes").arg(model_->total()));
    if (!wanted_.empty()) {
        // Taken out before the call, because showFax() stores the id in wanted_ again when the
        // list is empty; clearing afterwards would lose it.
        std::string wanted = std::move(wanted_);
        wanted_.clear();
        showFax(wanted);
    }
    showRecipients();
}

void SentFaxesWindow::load() {
    // The disabled button does not cover this: Return in the password field calls load() as well,
    // and a second reading must not start beside the first.
    if (loading_) return;
    QByteArray typed = password_->text().toUtf8();
    wipe(typed_);
    typed_.assign(typed.constData(), static_cast<size_t>(typed.size()));
    // The UTF-8 copy is overwritten here, as QByteArray frees its memory without erasing it.
    OPENSSL_cleanse(typed.data(), static_cast<size_t>(typed.size()));
    password_->clear();
    loading_ = true;
    load_->setEnabled(false);
    say(sfText("Reading the device's faxes..."));
    // Read away from the window's thread: ten thousand faxes take a moment on the network.
    std::string password = typed_;
    // The thread holds the flag weakly, so it can tell that the window has gone without keeping
    // anything of it alive.
    std::weak_ptr<bool> alive = alive_;
    std::thread([this, password, alive]() mutable {
        std::vector<pelmora::SentFax> faxes;
        pelmora::Status s = pelmora::readSentFaxes(password, faxes);
        // The thread's copy is wiped as soon as the device has answered; the window keeps its own
        // in typed_.
        wipe(password);
        // The application may have ended while the device was asked; then nobody waits.
        QCoreApplication *app = QCoreApplication::instance();
        if (!app) return;
        // Posted to the application and not to the window, which may be gone by now. The flag is
        // checked inside the posted call, on the thread that also destroys the window, so `this`
        // is used only while it exists.
        QMetaObject::invokeMethod(
            app,
            [this, alive, faxes = std::move(faxes), s]() mutable {
                if (auto a = alive.lock(); a && *a) loaded(std::move(faxes), s.code, s.message);
            },
            Qt::QueuedConnection);
    }).detach();
}

// Ends the reading that load() began, whatever came of it. After a failure the rows listed before
// stay, and a waiting id stays in wanted_ for the next try.
void SentFaxesWindow::loaded(std::vector<pelmora::SentFax> faxes, int32_t code, const std::string &why) {
    loading_ = false;
    load_->setEnabled(true);
    if (code != PELM_OK) {
        wipe(typed_);
        say(code == PELM_ERR_PASSWORD ? sfText("The device refused the password.")
                                      : sfText("Cannot read the device's faxes: %1").arg(qs(why)));
        return;
    }
    setFaxes(std::move(faxes));
}

void SentFaxesWindow::showRecipients() {
    const pelmora::SentFax *f = currentFax();
    // Emptying the table first also drops its selection; otherwise rows chosen for the previous
    // fax could count as chosen for this one in sendAgain().
    recipients_->setRowCount(0);
    bool pending = false;
    if (f) {
        recipients_->setRowCount(static_cast<int>(f->recipients.size()));
        for (size_t i = 0; i < f->recipients.size(); ++i) {
            const auto &r = f->recipients[i];
            // Pages are those sent of those in the fax, so 2 of 5 reads "2 / 5".
            const QString cells[] = {qs(r.name), qs(r.number), sfText(pelmora::transmissionName(r.status)),
                                     QString::number(r.tries), QString::number(r.pages) + " / " + QString::number(f->pages),
                                     qs(r.reason)};
            for (int c = 0; c < 6; ++c) recipients_->setItem(static_cast<int>(i), c, new QTableWidgetItem(cells[c]));
            pending = pending || r.status == pelmora::Transmission::Pending;
        }
    }
    sendAgain_->setEnabled(f && !typed_.empty());
    // One pending recipient is enough to cancel; with none there is nothing left to stop.
    cancel_->setEnabled(f && pending && !typed_.empty());
}

void SentFaxesWindow::sendAgain() {
    const pelmora::SentFax *f = currentFax();
    if (!f) return;
    std::set<size_t> chosen;
    // Row i of the table is recipient i of the fax, as showRecipients() fills it, so rows serve
    // directly as recipient indexes. The set puts them in order without repeats: rows picked as 3,
    // then 1 become 1, 3.
    for (const QModelIndex &i : recipients_->selectionModel()->selectedRows()) chosen.insert(static_cast<size_t>(i.row()));
    std::vector<size_t> to(chosen.begin(), chosen.end());
    if (to.empty()) to = pelmora::failedRecipients(*f);
    if (to.empty()) return say(sfText("No recipient of this fax failed; choose the recipients to send it to again."));
    // The names are gathered before model_->update(), after which `f` may no longer point at the
    // fax as it was.
    QStringList names;
    for (size_t i : to) names << qs(f->recipients[i].name);
    pelmora::SentFax after;
    pelmora::Status s = pelmora::sendFaxAgain(typed_, f->id, to, after);
    if (!s.ok()) return say(sfText("Cannot do that: %1").arg(qs(s.message)));
    model_->update(after);
    showRecipients();
    say(sfText("Sending again to %1.").arg(names.join(", ")));
}

void SentFaxesWindow::cancelFax() {
    const pelmora::SentFax *f = currentFax();
    if (!f) return;
    pelmora::SentFax after;
    pelmora::Status s = pelmora::cancelSentFax(typed_, f->id, after);
    if (!s.ok()) return say(sfText("Cannot do that: %1").arg(qs(s.message)));
    // The row takes the state the device answered with, not a guess made here; showRecipients()
    // then recomputes the buttons from it.
    model_->update(after);
    showRecipients();
    say(sfText("Canceled what was not sent yet."));
}

}  // namespace vdz::sentfaxes
