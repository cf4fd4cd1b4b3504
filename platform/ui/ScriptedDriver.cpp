/*
 * Plays a parsed script one step per waitForNextEvent call. A step goes through checkStep for its
 * keys and argument types, then either to a host verb or through resolve, which finds the control
 * and fills a UserAct, and perform, which hands that act to the actuator. Misfits end in fail,
 * which throws with the step and what is showing. next_ and endHandled_ carry the progress between
 * calls, which may be nested when a step opens another modal run.
 */
#include "platform/ui/ScriptedDriver.h"

#include <algorithm>

#include "platform/text/TextEncoding.h"

#include <fstream>
#include <sstream>

#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/JsonReader.h"
#include "platform/ui/ModalSession.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextRenderer.h"
#include "platform/ui/Window.h"

namespace vdz::ui {

namespace {

using json = nlohmann::json;

std::string q(const std::string &s) { return TextRenderer::quote(s); }

// The driver's own verb: time passing, with nothing done.
const UserAction &waitAction() {
    static const UserAction wait{.verb = "wait",
                                 .subject = StepArg::Number,
                                 .resolve = [](const StepCheck &s, UserAct &a) { a.seconds = s.subject().get<double>(); },
                                 .perform = [](const UserAct &a) { RunLoop::main().runForSeconds(a.seconds); }};
    return wait;
}

// The model's own actuator: each act through the control's user entry point.
class ModelActuator : public ScriptActuator {
public:
    void perform(const UserAct &act) override {
        // Looked up again by verb, so an act built by hand, as pressButton does with "click",
        // takes the same path as a resolved one.
        if (const UserAction *action = ScriptedDriver::userAction(act.verb)) action->perform(act);
    }
};

}  // namespace

// One step being resolved: the driver's checks, said in the step's own terms.
class ScriptedDriver::Step : public StepCheck {
public:
    // Holds references to the driver, the step and the verb, so it must not outlive the call that
    // makes it. That is why resolve clears act.check before it returns and perform sets a fresh
    // one.
    Step(const ScriptedDriver &driver, size_t index, const json &step, const std::string &verb)
        : driver_(driver), index_(index), step_(step), verb_(verb) {}

    const json &operator[](const char *key) const override { return step_[key]; }
    const json &subject() const override { return step_[verb_]; }
    [[noreturn]] void fail(const std::string &expected, const std::string &detail = {}) const override {
        driver_.fail(index_, expected, detail);
    }

private:
    const ScriptedDriver &driver_;
    size_t index_;
    const json &step_;
    const std::string &verb_;
};

const UserAction *ScriptedDriver::userAction(const std::string &verb) {
    // Asked before the registry, so a kind that registered the same verb would not replace the
    // driver's.
    if (verb == waitAction().verb) return &waitAction();
    return ClassRegistry::shared().userActionForVerb(verb);
}

ScriptedDriver::ScriptedDriver(nlohmann::json steps) : steps_(std::move(steps)), actuator_(std::make_shared<ModelActuator>()) {}

void ScriptedDriver::setActuator(std::shared_ptr<ScriptActuator> actuator) { actuator_ = std::move(actuator); }
ScriptedDriver::~ScriptedDriver() = default;

std::shared_ptr<ScriptedDriver> ScriptedDriver::fromText(const std::string &text) {
    std::string why;
    auto parsed = readJson(text, kScriptMaxDepth, &why);
    if (!parsed) throw ScriptError("the script is not valid JSON: " + why);
    json &root = *parsed;
    if (!root.is_object() || !root.contains("steps") || !root["steps"].is_array())
        throw ScriptError("the script is not an object with a \"steps\" list");
    // Other top-level keys are refused rather than ignored, so a misspelt one is noticed.
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != "steps") throw ScriptError("the script has an unknown key " + q(it.key()));
    json &steps = root["steps"];
    // Only the shape is checked here; the verbs wait for validate or runStep, since host verbs can
    // be added only once the driver exists. Messages count steps from 1, so index 0 is "step 1".
    for (size_t i = 0; i < steps.size(); ++i)
        if (!steps[i].is_object()) throw ScriptError("step " + std::to_string(i + 1) + " is not a JSON object");
    return std::make_shared<ScriptedDriver>(std::move(root["steps"]));
}

std::shared_ptr<ScriptedDriver> ScriptedDriver::fromFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScriptError("cannot read the script " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return fromText(text.str());
}

void ScriptedDriver::addHostVerb(const std::string &verb, VerbHandler handler, bool inPrintDialog) {
    // A verb belongs either to a user action or to the host, and checkStep relies on that to tell
    // them apart. This throws std::logic_error, which a handler for ScriptError does not catch.
    if (userAction(verb)) throw std::logic_error("the verb " + verb + " is the driver's own");
    for (auto &[name, hv] : hostVerbs_)
        if (name == verb) {
            // Adding a verb again replaces the whole entry, so a button set for it earlier is gone
            // too.
            hv = HostVerb{std::move(handler), inPrintDialog};
            return;
        }
    hostVerbs_.emplace_back(verb, HostVerb{std::move(handler), inPrintDialog});
}

void ScriptedDriver::setPrintDialogWindow(const std::shared_ptr<Window> &window) { printDialog_ = window; }

void ScriptedDriver::setEndOfScriptHandler(std::function<void()> handler) { endHandler_ = std::move(handler); }

void ScriptedDriver::addHostButtonVerb(const std::string &verb, const std::string &buttonId) {
    addHostVerb(verb, {}, true);
    // runStep looks at the button id before the handler, so the empty handler given above is not
    // called as long as the id is not empty.
    for (auto &[name, hv] : hostVerbs_)
        if (name == verb) hv.buttonId = buttonId;
}

void ScriptedDriver::setEndOfScriptButton(const std::string &buttonId) { endButton_ = buttonId; }

size_t ScriptedDriver::stepCount() const { return steps_.size(); }

std::shared_ptr<ModalSession> ScriptedDriver::topSession() const { return Application::shared().currentModalSession(); }

std::string ScriptedDriver::describeShowing() {
    auto session = Application::shared().currentModalSession();
    if (!session) return "nothing (no modal run)";
    switch (session->kind()) {
    case ModalSession::Kind::Window: return "window " + q(session->window()->title());
    case ModalSession::Kind::Alert: return "alert " + q(session->alert()->messageText());
    case ModalSession::Kind::OpenPanel: return "the file chooser";
    }
    return "?";
}

std::string ScriptedDriver::describeStep(size_t index) const {
    if (index >= steps_.size()) return "(the end of the script)";
    // A copy, so hiding the text changes the message and not the script.
    json step = steps_[index];
    // What is typed stays out of every message unless it is known to go into a plain field:
    // the text may be a password.
    if (step.contains("text") && (step.contains("set") || step.contains("type"))) {
        const json &id = step.contains("set") ? step["set"] : step["type"];
        auto session = topSession();
        std::shared_ptr<TextField> field;
        if (id.is_string() && session && session->window())
            field = std::dynamic_pointer_cast<TextField>(session->window()->viewWithIdentifier(id.get<std::string>()));
        // Shown only if the top window has a text field of that id that is not secure. With no
        // modal run, as when validate is called before one starts, the text is hidden.
        if (!field || field->isSecure()) step["text"] = "(not shown)";
    }
    // Bytes that are not valid UTF-8 are replaced; by default dump would throw its own exception
    // and the ScriptError would be lost.
    std::string text = step.dump(-1, ' ', false, json::error_handler_t::replace);
    // A long step is named by its start; all of it would bury what the message says.
    constexpr size_t kShown = 160;
    if (text.size() > kShown) {
        // Steps back over UTF-8 continuation bytes so that no character is split: if a three-byte
        // character starts at byte 159, byte 160 is a continuation, the cut moves to 159 and the
        // character is left out whole.
        size_t cut = kShown;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "...";
    }
    return text;
}

// Gives, for example: step 3 {"click":"ok"}: expected a button "ok" that is enabled (it is
// disabled); showing window "Setup".
void ScriptedDriver::fail(size_t index, const std::string &expected, const std::string &detail) const {
    std::string message = "step " + std::to_string(index + 1) + " " + describeStep(index) + ": expected " + expected;
    if (!detail.empty()) message += " (" + detail + ")";
    message += "; showing " + describeShowing();
    throw ScriptError(message);
}

void ScriptedDriver::checkStep(size_t index, const json &step, std::string *verbOut) const {
    std::vector<std::string> found;
    for (auto it = step.begin(); it != step.end(); ++it) {
        bool host = false;
        for (const auto &[name, hv] : hostVerbs_) host = host || name == it.key();
        if (userAction(it.key()) || host) found.push_back(it.key());
    }
    // Keys that are no verb are not judged yet; the last loop compares them with the verb's
    // arguments.
    if (found.size() != 1) {
        std::string known;
        for (const UserAction *v : ClassRegistry::shared().userActions()) known += (known.empty() ? "" : ", ") + v->verb;
        known += ", " + waitAction().verb;
        for (const auto &[name, hv] : hostVerbs_) known += ", " + name;
        fail(index, "exactly one verb of " + known, found.empty() ? "it has none" : "it has " + std::to_string(found.size()));
    }
    const std::string &verb = found.front();
    *verbOut = verb;
    const UserAction *spec = userAction(verb);
    if (!spec) {
        if (step.size() != 1) fail(index, "the verb " + q(verb) + " alone", "the host's verbs take no arguments");
        return;
    }
    // resolve reads these values with get<T>(), which throws a JSON exception on a wrong type, so
    // the types have to be settled here first.
    if (!stepArgFits(step[verb], spec->subject)) fail(index, q(verb) + " to hold " + describeStepArg(spec->subject));
    for (const auto &[name, arg] : spec->args) {
        if (!step.contains(name)) fail(index, q(verb) + " with " + q(name));
        if (!stepArgFits(step[name], arg)) fail(index, q(name) + " to hold " + describeStepArg(arg));
    }
    // Every declared argument was required above, so a step that passes holds the verb, its
    // arguments and nothing else.
    for (auto it = step.begin(); it != step.end(); ++it) {
        if (it.key() == verb) continue;
        bool known = false;
        for (const auto &[name, arg] : spec->args) known = known || it.key() == name;
        if (!known) fail(index, "only the arguments of " + q(verb), "unknown key " + q(it.key()));
    }
}

void ScriptedDriver::validate() const {
    for (size_t i = 0; i < steps_.size(); ++i) {
        std::string verb;
        checkStep(i, steps_[i], &verb);
    }
}

std::shared_ptr<View> ScriptedDriver::controlInWindowOnTop(const std::string &id, const char *kind, std::string *expected,
                                                           std::string *why) {
    // The tests run from the outside in, and the first that fails names the reason: no window on
    // top, no such control, hidden, then disabled. The out parameters are written only on a miss.
    const std::string named = std::string(kind) + " " + q(id);
    auto miss = [&](const std::string &what, const std::string &reason) {
        *expected = what;
        *why = reason;
        return std::shared_ptr<View>();
    };
    auto session = Application::shared().currentModalSession();
    if (!session || session->kind() != ModalSession::Kind::Window) return miss(named + " in the window on top", "");
    auto view = session->window()->viewWithIdentifier(id);
    if (!view) return miss(named, "the window on top has no control " + q(id));
    if (view->isHiddenOrHasHiddenAncestor()) return miss(named + " that is shown", "it is hidden");
    if (!view->isEffectivelyEnabled()) return miss(named + " that is enabled", "it is disabled");
    return view;
}

std::shared_ptr<View> ScriptedDriver::findControl(size_t index, const std::string &id, const char *kind) const {
    std::string expected, why;
    auto view = controlInWindowOnTop(id, kind, &expected, &why);
    if (!view) fail(index, expected, why);
    return view;
}

// Expects a verb that checkStep accepted and that is not the host's; the action is used without a
// null test. An action with an empty noun, such as "wait", gets no control, and one with no kind
// takes a control of any class.
UserAct ScriptedDriver::resolve(size_t index, const std::string &verb) const {
    const UserAction *action = userAction(verb);
    Step step(*this, index, steps_[index], verb);
    UserAct act;
    act.verb = verb;
    act.check = &step;
    if (!action->noun.empty()) {
        act.control = findControl(index, step.subject().get<std::string>(), action->noun.c_str());
        if (action->kind && !action->kind->isInstance(*act.control))
            fail(index, action->noun + " " + q(act.control->identifier()), "it is a " + act.control->className());
    }
    if (action->resolve) action->resolve(step, act);
    act.check = nullptr;
    return act;
}

void ScriptedDriver::perform(size_t index, UserAct act) {
    Step step(*this, index, steps_[index], act.verb);
    act.check = &step;
    // The local copy keeps the actuator alive if the act leads to a call of setActuator.
    auto actuator = actuator_;
    actuator->perform(act);
}

void ScriptedDriver::runStep(size_t index) {
    const json &step = steps_[index];
    std::string verb;
    checkStep(index, step, &verb);
    for (const auto &[name, hv] : hostVerbs_) {
        if (name != verb) continue;
        if (hv.inPrintDialog) {
            auto session = topSession();
            auto dialog = printDialog_.lock();
            if (!dialog || !session || session->window() != dialog) fail(index, "the print dialog on top");
        }
        if (!hv.buttonId.empty()) return pressButton(index, hv.buttonId);
        // Copied because the handler may itself add host verbs, which can move or replace the
        // entry it was called from.
        auto handler = hv.handler;
        handler(step);
        return;
    }
    // Resolving finishes before anything is performed, so a step that does not fit throws without
    // having acted.
    perform(index, resolve(index, verb));
}

// Finds the button itself instead of calling resolve, which would look for the id under "click" in
// a step that holds the host's verb. The index only says which step a failure names.
void ScriptedDriver::pressButton(size_t index, const std::string &id) {
    UserAct act;
    act.verb = "click";
    auto view = findControl(index, id, "a button");
    act.control = view;
    if (!std::dynamic_pointer_cast<Button>(view)) fail(index, "a button " + q(id), "it is a " + view->className());
    perform(index, act);
}

void ScriptedDriver::waitForNextEvent(std::optional<RunLoop::Clock::time_point> deadline) {
    // Comes before the steps, so none is used up while an outcome is awaited. This only sleeps; it
    // does not run the posted work.
    if (RunLoop::main().awaitsWork()) {
        RunLoop::main().waitForWork(deadline);
        return;
    }
    if (next_ < steps_.size()) {
        // Advanced before the step runs, because the step may open a modal run that calls back
        // here: if step 0 opens an alert, the nested call must take step 1 while step 0 is still
        // on the stack.
        size_t index = next_++;
        runStep(index);
        return;
    }
    auto session = topSession();
    auto dialog = printDialog_.lock();
    if (session && dialog && session->window() == dialog && !endButton_.empty() && !endHandled_) {
        // Set before the press so that the end is acted on once. If the dialog is still on top at
        // the next call, the script counts as ended too early and the throw below is reached.
        endHandled_ = true;
        pressButton(steps_.empty() ? 0 : steps_.size() - 1, endButton_);
        return;
    }
    if (session && dialog && session->window() == dialog && endHandler_ && !endHandled_) {
        endHandled_ = true;
        auto handler = endHandler_;
        handler();
        return;
    }
    throw ScriptError("the script ended after " + std::to_string(steps_.size()) + " steps while " + describeShowing() +
                      " is open");
}

}  // namespace vdz::ui
