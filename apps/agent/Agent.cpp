/*
 * Asks the user about print jobs held for fax recipients or a device password, and passes the
 * answer to the scheduler. The watcher's readings are posted to the main thread, where take()
 * brings waiting_, passwords_ and sent_ into line with them; run() takes jobs from waiting_ one by
 * one and answer() carries out the outcome. Posted work also runs while a dialog is open, so
 * take() can change these containers or close the prompt in the middle of answer(). Keys in asked_
 * keep a hold from being queued again.
 */
#include "apps/agent/Agent.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <openssl/crypto.h>

#include "platform/ui/RunLoop.h"

namespace vdz::agent {
namespace {

constexpr int kHeldState = 4;

// Holds are compared by key(), while passwords_ goes by job id, so a password can be matched with
// a later hold of the same job.
bool sameHold(const HeldJob &a, const HeldJob &b) { return a.key() == b.key(); }

// The user's answer is not lost to a scheduler that is restarting: it is given again until
// the scheduler takes or refuses it, for as long as a restart takes.
bool withScheduler(const std::function<bool(http_t *)> &request, std::string *error) {
    // The deadline is looked at only after an attempt, so there is at least one. The calling
    // thread is blocked between attempts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        auto http = connectToScheduler();
        if (http && request(http.get())) return true;
        // IPP numbers client errors below this value and server errors from it upwards. The first
        // kind is a refusal that repeating would not change; the second leads to another attempt.
        if (http && cupsLastError() < IPP_STATUS_ERROR_INTERNAL) return false;
        if (std::chrono::steady_clock::now() > deadline) {
            if (!http) *error = "the print server " + schedulerName() + " cannot be reached";
            return false;
        }
        std::this_thread::sleep_for(JobWatcher::kReconnectInterval);
    }
}

}  // namespace

Agent::Agent(PromptSetup setup, std::function<void(const std::string &)> say)
    : prompt_(std::move(setup)), say_(std::move(say)), watcher_([](JobWatcher::Reading reading) {
          // The watcher's thread hands each reading to the main thread, also while a dialog
          // runs (the modal runs do the posted work).
          vdz::ui::RunLoop::main().post([reading = std::move(reading)]() mutable {
              // Looks the agent up instead of capturing this: a reading that is run after the
              // agent's end finds null and is dropped.
              if (auto *agent = current()) agent->take(std::move(reading));
          });
      }) {
    current() = this;
}

Agent::~Agent() {
    // The watcher stops before current() is cleared, while the members are still alive.
    watcher_.stop();
    current() = nullptr;
}

Agent *&Agent::current() {
    static Agent *agent = nullptr;
    return agent;
}

// Only posts the work, so that the flag and the prompt are touched on the main thread. run() sees
// the flag once the answer in progress has returned.
void Agent::quit() {
    vdz::ui::RunLoop::main().post([] {
        if (auto *agent = current()) {
            agent->quitting_ = true;
            agent->prompt_.close("stays held: the agent is ending", false);
        }
    });
}

void Agent::take(JobWatcher::Reading reading) {
    if (!reading.connected) {
        // connected_ is empty until the first reading. An empty value counts as connected here, so
        // a failure at the start is reported, and repeated failures are reported once. The test
        // for "again" below is false for an empty value, so a first success stays silent.
        if (connected_.value_or(true)) say_("the print server " + schedulerName() + " cannot be reached; trying again");
        connected_ = false;
        return;
    }
    if (connected_ == false) say_("connected to the print server " + schedulerName() + " again");
    connected_ = true;
    const auto &held = reading.jobs.held;
    auto isHeld = [&](const HeldJob &job) {
        return std::any_of(held.begin(), held.end(), [&](const HeldJob &h) { return sameHold(h, job); });
    };
    if (current_ && prompt_.asking() && !isHeld(*current_)) {
        auto state = reading.jobs.states.find(current_->id);
        prompt_.close(state == reading.jobs.states.end() ? "was cancelled or has ended elsewhere"
                      : state->second == kHeldState    ? "was held for another reason elsewhere"
                                                       : "was released elsewhere");
    }
    // Jobs that left the list while waiting their turn are not asked about.
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), [&](const HeldJob &j) { return !isHeld(j); }),
                   waiting_.end());
    for (const auto &job : held) {
        // The password was typed while the job was held for recipients. When the same job is held
        // for its password, it is handed over without a second dialog.
        if (auto typed = passwords_.find(job.id); typed != passwords_.end() && job.need == HeldJob::Need::Password) {
            asked_.insert(job.key());
            std::string error;
            if (withScheduler([&](http_t *http) { return authenticateJob(http, job, typed->second, &error); }, &error))
                say_("job " + job.name() + ": the device password given in its fax dialog goes with it");
            else
                say_("job " + job.name() + ": " + error);
            // Wiped and dropped whether or not the scheduler took it, so it serves one hold only.
            // Unlike a plain memset, OPENSSL_cleanse is not optimised away.
            OPENSSL_cleanse(typed->second.data(), typed->second.size());
            passwords_.erase(typed);
            continue;
        }
        // The same hold can appear in many readings. asked_ covers those already put to the user,
        // waiting_ those whose turn is still to come.
        if (asked_.count(job.key())) continue;
        if (std::any_of(waiting_.begin(), waiting_.end(), [&](const HeldJob &w) { return sameHold(w, job); })) continue;
        if (current_ && prompt_.asking() && sameHold(*current_, job)) continue;
        waiting_.push_back(job);
    }
    // Oldest job first; with equal creation times the lower id goes first.
    std::stable_sort(waiting_.begin(), waiting_.end(),
                     [](const HeldJob &a, const HeldJob &b) { return std::tie(a.created, a.id) < std::tie(b.created, b.id); });
    // A job sent on with a password that is held again, but not for the password, keeps it
    // no longer: the print server says why in the job's state message.
    for (auto it = passwords_.begin(); it != passwords_.end();) {
        auto state = reading.jobs.states.find(it->first);
        const bool forPassword = std::any_of(held.begin(), held.end(), [&](const HeldJob &h) {
            return h.id == it->first && h.need == HeldJob::Need::Password;
        });
        // A job in any other state keeps its password, as the hold that needs it may still come.
        if (state == reading.jobs.states.end() || (state->second == kHeldState && !forPassword)) {
            if (state != reading.jobs.states.end())
                say_("job " + std::to_string(it->first) + " is held again by the print server; lpstat -l -o says why");
            OPENSSL_cleanse(it->second.data(), it->second.size());
            it = passwords_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = sent_.begin(); it != sent_.end();) {
        if (reading.jobs.states.count(it->id)) {
            ++it;
            continue;
        }
        // Copied before the erase, because the callback gets it after its place in sent_ is gone.
        HeldJob finished = *it;
        it = sent_.erase(it);
        if (auto typed = passwords_.find(finished.id); typed != passwords_.end()) {
            OPENSSL_cleanse(typed->second.data(), typed->second.size());
            passwords_.erase(typed);
        }
        if (onJobFinished) onJobFinished(finished);
    }
}

int Agent::answer(const HeldJob &job) {
    PromptResult result = prompt_.ask(job, [&] {
        say_("job " + job.name() + ": " +
             (job.need == HeldJob::Need::Password ? "the device needs its password" : "waiting for fax recipients") +
             "; the fax dialog opens");
    });
    // Wipes the typed password on every way out of the function. It refers into result, which is
    // declared earlier and so outlives it.
    struct Wipe {
        std::optional<std::string> &password;
        ~Wipe() {
            if (password) OPENSSL_cleanse(password->data(), password->size());
        }
    } wipe{result.answer.password};
    std::string error;
    switch (result.outcome) {
    case PromptResult::Outcome::Start: {
        if (!withScheduler([&](http_t *http) { return answerJob(http, job, result.answer, &error); }, &error)) {
            say_("job " + job.name() + ": " + error);
            return kFailed;
        }
        say_("job " + job.name() + ": sent on with the fax dialog's recipients");
        sent_.push_back(job);
        // Kept only if the job was held for recipients; one held for the password has just
        // received it with the answer.
        if (result.answer.password && job.need == HeldJob::Need::Recipients) passwords_[job.id] = *result.answer.password;
        watcher_.refresh();
        return kAnswered;
    }
    case PromptResult::Outcome::Stop: {
        if (!withScheduler([&](http_t *http) { return cancelJob(http, job, &error); }, &error)) {
            say_("job " + job.name() + ": " + error);
            return kFailed;
        }
        say_("job " + job.name() + ": cancelled (Stop in the fax dialog)");
        return kNotSent;
    }
    // The scheduler is told nothing and the key stays in asked_, so the same hold does not open a
    // dialog again.
    case PromptResult::Outcome::Closed:
        say_("job " + job.name() + ": its fax dialog closed: the job " + result.why);
        return kNotSent;
    case PromptResult::Outcome::Failed: break;
    }
    if (result.retry) {
        // Not asked yet: the job is asked about once the scheduler answers again.
        asked_.erase(job.key());
        say_("job " + job.name() + ": " + result.why + "; asked again once the print server answers");
        watcher_.refresh();
        return kFailed;
    }
    say_("job " + job.name() + ": " + result.why);
    return kFailed;
}

// Queued jobs go first; with none to ask about, the loop does posted work, which is how take()
// fills the queue, or sleeps until there is some. Answers the status of the last job asked about,
// or kNotSent if there was none.
int Agent::run(bool once) {
    auto &loop = vdz::ui::RunLoop::main();
    watcher_.start();
    int status = kNotSent;
    bool answered = false;
    while (!quitting_) {
        // --once waits for the job's password to be given where the job asks for it too.
        if (once && answered && passwords_.empty()) break;
        // With once set, no second job is taken after an answered one, though the loop may run on
        // for a password.
        if (!waiting_.empty() && !(once && answered)) {
            current_ = waiting_.front();
            waiting_.pop_front();
            asked_.insert(current_->key());
            // Copied because current_ is reset before the key is looked up again.
            const auto key = current_->key();
            status = answer(*current_);
            current_.reset();
            // A job to be asked again is not the answer --once waits for.
            answered = asked_.count(key) > 0;
            continue;
        }
        if (!loop.runDue()) loop.waitForWork(loop.nextTimerDate());
    }
    watcher_.stop();
    return status;
}

}  // namespace vdz::agent
