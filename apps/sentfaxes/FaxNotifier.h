#pragma once
// Tells the user, through the desktop's notification service (org.freedesktop.Notifications
// on the session bus), when a fax of theirs was sent, partly sent, not sent, or is held for
// the device password. It learns of them from the scheduler's events: the backend's state
// messages name the device's job ("stored as its job ID") and the outcome. Clicking a
// notification asks for the Sent Faxes window on that fax.
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "apps/sentfaxes/JobEvents.h"

class QTimer;

namespace vdz::sentfaxes {

// What a notification says: its summary and body, from the job's last words.
struct FaxNotice {
    QString summary, body;
};
// The notice for a fax job's end or hold; nothing for an event that calls for none.
// `message` is the backend's last state message for the job, `title` its name.
std::optional<FaxNotice> noticeFor(const JobEvent &event, const std::string &message, const std::string &title);

class FaxNotifier : public QObject {
    Q_OBJECT
public:
    // `server` names the scheduler (the client's default when empty).
    explicit FaxNotifier(std::string server, QObject *parent = nullptr);
    ~FaxNotifier() override;

    // Called with the device's job id (empty when the fax is not on the device yet) when the
    // user clicks a notification.
    std::function<void(const std::string &deviceJobId)> onOpen;
    // Called with each notification's summary and body as it is shown (the session program's log).
    std::function<void(const QString &summary, const QString &body)> onShown;
    // Called each time the scheduler's events are subscribed to (at start, and after it restarted).
    std::function<void()> onWatching;

    // Reads the scheduler's events once; the timer does it every `intervalMs` after start().
    void poll();
    void start(int intervalMs = 500);

private slots:
    void actionInvoked(uint id, const QString &action);

private:
    struct Job {
        bool ours = false, fax = false;
        std::string deviceJob, message, title;
        bool heldNoticeShown = false;
    };
    void notify(const FaxNotice &notice, const std::string &deviceJob);

    std::string server_;
    std::optional<JobEvents> events_;
    std::map<int, Job> jobs_;
    std::map<uint, std::string> shown_;  // notification id to the device's job
    QTimer *timer_ = nullptr;
};

}  // namespace vdz::sentfaxes
