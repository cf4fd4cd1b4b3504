/*
 * Polls the scheduler's job events on a timer and turns the ends and password holds of the user's
 * own faxes into desktop notifications. poll() gathers in jobs_ what several events tell of one
 * job, and noticeFor() decides from the event and the job's last message whether there is
 * something to say. notify() files the notification's id with the device's job in shown_, so that
 * actionInvoked() can hand that job to onOpen on a click. A failed read drops the subscription and
 * the next poll makes a new one, while jobs_ is kept.
 */
#include "apps/sentfaxes/FaxNotifier.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QTimer>
#include <QVariantMap>
#include <regex>

#include "apps/sentfaxes/SentFaxesTexts.h"

namespace vdz::sentfaxes {
namespace {

constexpr const char *kService = "org.freedesktop.Notifications";
constexpr const char *kPath = "/org/freedesktop/Notifications";
constexpr const char *kInterface = "org.freedesktop.Notifications";
// IPP job-state values, compared with JobEvent::state.
constexpr int kHeld = 4, kCanceled = 7, kAborted = 8, kCompleted = 9;

QString qs(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

std::optional<FaxNotice> noticeFor(const JobEvent &event, const std::string &message, const std::string &title) {
    const QString name = qs(title.empty() ? "fax-" + std::to_string(event.jobId) : title);
    // Tested before the kind of event, since a hold can show in an event other than a completion;
    // poll() keeps it from being told twice.
    if (event.state == kHeld && event.reasons.find("cups-held-for-authentication") != std::string::npos)
        return FaxNotice{sfText("Fax waits for the device password"),
                         sfText("\"%1\" is held until the device password is given.").arg(name)};
    if (event.event != "job-completed") return std::nullopt;
    if (event.state == kCompleted) {
        // A delayed fax ends its job when the device takes it: nothing is sent yet to tell of.
        if (message.rfind("to be sent at ", 0) == 0) return std::nullopt;
        return FaxNotice{sfText("Fax sent"), sfText("\"%1\" was sent to all recipients.").arg(name)};
    }
    if (event.state == kCanceled || event.state == kAborted) {
        // The whole message must match: "not sent to A; sent to 2 of 3" captures 2 and gives "Fax
        // partly sent", while "sent to 0 of 3" gives "Fax not sent".
        static const std::regex outcome("^not sent to .*; sent to ([0-9]+) of [0-9]+$");
        std::smatch m;
        if (!std::regex_match(message, m, outcome)) return std::nullopt;  // canceled by its user
        const bool some = std::stoi(m[1]) > 0;
        return FaxNotice{some ? sfText("Fax partly sent") : sfText("Fax not sent"),
                         sfText("\"%1\": %2").arg(name, qs(message))};
    }
    return std::nullopt;
}

FaxNotifier::FaxNotifier(std::string server, QObject *parent) : QObject(parent), server_(std::move(server)) {
    QDBusConnection::sessionBus().connect(kService, kPath, kInterface, "ActionInvoked", this,
                                          SLOT(actionInvoked(uint, QString)));
}

FaxNotifier::~FaxNotifier() = default;

void FaxNotifier::start(int intervalMs) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_->start(intervalMs);
    // The first poll does not wait for the timer, so onWatching can be called from within start()
    // and has to be set before it.
    poll();
}

void FaxNotifier::poll() {
    std::string why;
    if (!events_) {
        auto subscribed = JobEvents::subscribe(server_, &why);
        if (!subscribed) return;
        events_.emplace(std::move(*subscribed));
        if (onWatching) onWatching();  // the scheduler is not there now; asked again next time
    }
    std::vector<JobEvent> batch;
    if (!events_->read(batch, &why)) {
        events_.reset();
        return;
    }
    static const std::regex stored("stored as its job ([^ ]+)");
    for (JobEvent e : batch) {
        // The owner and title are asked for only at a job's first event; later events find the
        // entry and reuse them.
        auto [it, fresh] = jobs_.try_emplace(e.jobId);
        Job &job = it->second;
        if (fresh) {
            // Only the user's own jobs, as the scheduler tells their owner.
            auto now = events_->job(e.jobId);
            job.ours = now && now->user == cupsUser();
            if (now) job.title = now->name;
        }
        if (!job.ours) continue;
        // The scheduler gives the reason of a hold for the password after its event of the hold:
        // the job as it stands now tells whether that is why it waits.
        if (e.state == kHeld && e.reasons.find("cups-held-for-authentication") == std::string::npos)
            if (auto now = events_->job(e.jobId); now && now->state == kHeld) e.reasons = now->reasons;
        if (job.title.empty()) job.title = e.jobName;
        std::smatch m;
        if (std::regex_search(e.text, m, stored)) {
            job.fax = true;
            job.deviceJob = m[1];
        }
        // Only progress texts are kept, so the completion event's own text does not replace the
        // outcome that noticeFor() matches.
        if (e.event == "job-progress" && !e.text.empty()) job.message = e.text;
        if (e.state == kHeld && e.reasons.find("cups-held-for-authentication") != std::string::npos) {
            if (job.heldNoticeShown) continue;
            job.heldNoticeShown = true;
        } else if (e.state != kHeld) {
            // Leaving the held state arms the notice again, so a second hold for the password is
            // told too.
            job.heldNoticeShown = false;
        }
        // A completion counts only if the "stored as its job" text was seen; a hold passes without
        // it.
        if (!job.fax && e.event == "job-completed") continue;
        if (auto notice = noticeFor(e, job.message, job.title)) notify(*notice, job.deviceJob);
        if (e.event == "job-completed") jobs_.erase(e.jobId);
    }
}

void FaxNotifier::notify(const FaxNotice &notice, const std::string &deviceJob) {
    QDBusInterface service(kService, kPath, kInterface, QDBusConnection::sessionBus());
    QDBusReply<uint> reply = service.call("Notify", QStringLiteral("Vuruzo Doz"), 0u, QStringLiteral("printer"),
                                          notice.summary, notice.body, QStringList{"default", sfText("Show")},
                                          QVariantMap{}, -1);
    if (reply.isValid()) shown_[reply.value()] = deviceJob;
    if (onShown) onShown(notice.summary, notice.body);
}

void FaxNotifier::actionInvoked(uint id, const QString &action) {
    auto it = shown_.find(id);
    // The signal also arrives for other programs' notifications, whose ids are not in shown_.
    if (it == shown_.end() || action != "default") return;
    if (onOpen) onOpen(it->second);
}

}  // namespace vdz::sentfaxes
