#pragma once
// The question to the user about one held job: the print dialog's panel and the fax dialog,
// the same ones pdehost shows, over the queue's printer description and with the job's
// title; a person answers in real windows, or a script acts as the user.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "apps/agent/HeldJob.h"

namespace vdz::qt {
class QtSession;
}

namespace pdehost {
struct DialogRun;
}

namespace vdz::agent {

struct PromptSetup {
    std::filesystem::path bundle;
    bool gui = false;
    vdz::qt::QtSession *qt = nullptr;  // with gui
    std::optional<std::filesystem::path> script;
    std::function<void(const std::string &)> write;  // the transcript
    bool tree = false;
};

struct PromptResult {
    enum class Outcome {
        Start,   // Start in the fax dialog: `answer` holds what goes into the job
        Stop,    // Stop in the fax dialog, or Cancel in the print dialog: the job is cancelled
        Closed,  // the job ended or was answered elsewhere while its dialog was open
        Failed,  // the queue, its PPD, the bundle or the script failed: `why`
    };
    Outcome outcome = Outcome::Failed;
    Answer answer;
    std::string why;
    // For Failed: the queue could not be read (a scheduler that is away); asking again later may succeed.
    bool retry = false;
};

class JobPrompt {
public:
    explicit JobPrompt(PromptSetup setup) : setup_(std::move(setup)) {}
    // Runs the dialogs for the job until the user answers them (or close() closes them);
    // `opened` is told when the print dialog is on screen.
    PromptResult ask(const HeldJob &job, const std::function<void()> &opened);
    // While ask() runs (called from work it runs, on the main thread): closes the job's
    // windows, so that ask() answers Closed with `why`.
    // With `tell`, an alert then tells the user why, before ask() returns.
    void close(const std::string &why, bool tell = true);
    bool asking() const { return asking_; }

private:
    PromptSetup setup_;
    bool asking_ = false;
    std::optional<std::string> closed_;
    bool tell_ = true;
    void tellClosed(pdehost::DialogRun &run, const HeldJob &job, const std::string &why, bool german);
};

}  // namespace vdz::agent
