#pragma once
// The user's side of every modal run, read from a JSON script {"steps": [STEP, ...]}; each
// step holds exactly one verb key beside that verb's arguments. The verbs are the kinds' user
// actions (each registered in its kind's file, platform/ui/UserAction.h), e.g.
//   {"set": ID, "text": T}  {"type": ID, "text": T}  {"click": ID}  {"select": ID, "item": TITLE}
//   {"check": ID, "on": BOOL}  {"time": ID, "value": "HH:MM"}  {"rows": ID, "indexes": [N, ...]}
//   {"doubleClick": ID, "row": N}  {"sort": ID, "column": N}  {"tab": ID, "index": N}
//   {"key": "return"|"escape"}  {"answer": MESSAGE, "button": TITLE}
//   {"chooseFiles": [PATH, ...]}  {"cancelFiles": true}
// the driver's own {"wait": SECONDS}, and the host's verbs. Every step is parsed and checked
// here, for every front end; an actuator then does it (the model's own by default). Steps act only on the top modal run, as a user would: on shown,
// enabled controls of the window on top, on the alert or file chooser showing. A step that
// does not fit throws ScriptError naming the step, what it expected and what is showing; so
// does a script that ends while a modal run other than the print dialog's is open. A script
// that ends in the print dialog calls the end handler (the host presses Print).
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/EventSource.h"
#include "platform/ui/ScriptError.h"
#include "platform/ui/UserAction.h"

namespace vdz::ui {

class Window;
class View;
class ModalSession;
class OpenPanel;

class ScriptedDriver : public EventSource {
public:
    // Throws ScriptError when the text is not a script (not JSON, no "steps" list, a step
    // that is not an object).
    static std::shared_ptr<ScriptedDriver> fromText(const std::string &text);
    static std::shared_ptr<ScriptedDriver> fromFile(const std::filesystem::path &path);
    explicit ScriptedDriver(nlohmann::json steps);
    ~ScriptedDriver() override;

    // A verb of the host, e.g. "print" or "cancel". The step may hold only the verb key. With
    // `inPrintDialog` the step fits only while the print dialog's window is the top modal run.
    using VerbHandler = std::function<void(const nlohmann::json &step)>;
    void addHostVerb(const std::string &verb, VerbHandler handler, bool inPrintDialog = true);
    // A verb of the host that presses the button `buttonId` of the print dialog, as a click.
    void addHostButtonVerb(const std::string &verb, const std::string &buttonId);
    // The host's own print-dialog window (held weakly).
    void setPrintDialogWindow(const std::shared_ptr<Window> &window);
    // Called when the script has ended while the print dialog is the top modal run.
    void setEndOfScriptHandler(std::function<void()> handler);
    // Or: the button of the print dialog a person presses at the end (it wins over the handler).
    void setEndOfScriptButton(const std::string &buttonId);
    // Who carries out the checked steps; by default the model's own user entry points. A front
    // end's actuator acts on its widgets instead, with the same steps checked the same way.
    void setActuator(std::shared_ptr<ScriptActuator> actuator);
    // The user action of a verb: a kind's, or the driver's own "wait"; null for another.
    static const UserAction *userAction(const std::string &verb);

    // Checks every step's verb and arguments without running it; throws ScriptError at the
    // first that is wrong. Call after adding the host verbs.
    void validate() const;

    void waitForNextEvent(std::optional<RunLoop::Clock::time_point> deadline) override;

    size_t stepCount() const;
    // Steps begun so far.
    size_t stepsTaken() const { return next_; }
    bool finished() const { return next_ >= stepCount(); }

    // What the top modal run shows, as a script's error names it ("window \"Fax Setting\"",
    // "alert ...", "the file chooser", or "nothing (no modal run)"); also for other players.
    static std::string describeShowing();
    // The control `id` of the window on top that a step acts on, `kind` naming what the step
    // takes it for ("a button"). Nothing when there is no such shown, enabled control; then
    // `expected` and `why` say so in the words of a script's error. Both players ask it, so a
    // script fails alike headless and in a window.
    static std::shared_ptr<View> controlInWindowOnTop(const std::string &id, const char *kind, std::string *expected,
                                                      std::string *why);

private:
    struct HostVerb {
        VerbHandler handler;
        bool inPrintDialog;
        std::string buttonId{};  // pressed instead of calling the handler
    };
    class Step;
    UserAct resolve(size_t index, const std::string &verb) const;
    void perform(size_t index, UserAct act);
    void pressButton(size_t index, const std::string &id);
    void runStep(size_t index);
    void checkStep(size_t index, const nlohmann::json &step, std::string *verb) const;
    [[noreturn]] void fail(size_t index, const std::string &expected, const std::string &detail = {}) const;
    std::string describeStep(size_t index) const;
    std::shared_ptr<View> findControl(size_t index, const std::string &id, const char *kind) const;
    std::shared_ptr<ModalSession> topSession() const;

    nlohmann::json steps_;
    size_t next_ = 0;
    std::vector<std::pair<std::string, HostVerb>> hostVerbs_;
    std::weak_ptr<Window> printDialog_;
    std::function<void()> endHandler_;
    std::string endButton_;
    std::shared_ptr<ScriptActuator> actuator_;
    bool endHandled_ = false;
};

}  // namespace vdz::ui
