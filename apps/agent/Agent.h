#pragma once
// The agent of one user's desktop session: it keeps the held fax jobs of its user in the order
// they came, asks about one at a time (never two dialogs for one job), and gives each answer to
// the scheduler. A job that ends or is answered elsewhere while its dialog is open closes the
// dialog, and the agent says why.
#include <deque>
#include <map>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "apps/agent/JobPrompt.h"
#include "apps/agent/JobWatcher.h"

namespace vdz::agent {

class Agent {
public:
    enum ExitStatus { kAnswered = 0, kNotSent = 1, kFailed = 2 };

    // `say` is the agent's own line for each thing it does (standard error).
    Agent(PromptSetup setup, std::function<void(const std::string &)> say);
    ~Agent();

    // Answers held jobs until quit() (or, with `once`, the first one); the exit status of the
    // last answer.
    int run(bool once);
    // Any thread: the agent ends after the dialog that is open (which is closed).
    void quit();

    // Told, on the main thread, when a job this agent sent on has left the scheduler's list of
    // unfinished jobs (printed, or cancelled at the device's end): where the notifications of
    // the session hook in.
    std::function<void(const HeldJob &)> onJobFinished;

private:
    // The one agent of the process, for the work the watcher posts.
    static Agent *&current();
    void take(JobWatcher::Reading reading);
    int answer(const HeldJob &job);

    JobPrompt prompt_;
    std::function<void(const std::string &)> say_;
    JobWatcher watcher_;
    std::deque<HeldJob> waiting_;
    std::set<std::tuple<int, int, int>> asked_;
    std::optional<HeldJob> current_;
    std::vector<HeldJob> sent_;
    // The password typed for a job that was held for its recipients: its backend asks for it
    // once released, and is given it without a second dialog.
    std::map<int, std::string> passwords_;
    std::optional<bool> connected_;
    bool quitting_ = false;
};

}  // namespace vdz::agent
