#include "platform/ui/ScriptedDriver.h"

#include <algorithm>

#include "platform/text/TextEncoding.h"

#include <fstream>
#include <sstream>

#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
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

// What the verb key or an argument of a step holds.
enum class Arg { Text, Bool, Number, Integer, Indexes, Paths, True };

bool fits(const json &j, Arg arg) {
    switch (arg) {
    case Arg::Text: return j.is_string();
    case Arg::Bool: return j.is_boolean();
    case Arg::Number: return j.is_number() && j.get<double>() >= 0;
    case Arg::Integer: return j.is_number_integer();
    case Arg::True: return j.is_boolean() && j.get<bool>();
    case Arg::Indexes:
        if (!j.is_array()) return false;
        for (const auto &e : j)
            if (!e.is_number_integer() || e.get<int64_t>() < 0) return false;
        return true;
    case Arg::Paths:
        if (!j.is_array()) return false;
        for (const auto &e : j)
            if (!e.is_string()) return false;
        return true;
    }
    return false;
}

const char *describeArg(Arg arg) {
    switch (arg) {
    case Arg::Text: return "a text";
    case Arg::Bool: return "true or false";
    case Arg::Number: return "a number of seconds, 0 or more";
    case Arg::Integer: return "an integer";
    case Arg::True: return "true";
    case Arg::Indexes: return "a list of row indexes (0 or more)";
    case Arg::Paths: return "a list of paths";
    }
    return "?";
}

std::string q(const std::string &s) { return TextRenderer::quote(s); }

// Characters of UTF-8 text, one code point each, as a keyboard types them.
std::vector<std::string> characters(const std::string &text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        // A byte that starts no valid sequence is typed on its own.
        size_t n = std::max<size_t>(vdz::text::utf8SequenceLength(text, i), 1);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

// One step being run: the driver's checks, said in the step's own terms.
class ScriptedDriver::Step {
public:
    Step(const ScriptedDriver &driver, size_t index, const json &step, const std::string &verb)
        : driver_(driver), index_(index), step_(step), verb_(verb) {}

    const json &operator[](const char *key) const { return step_[key]; }
    // What the verb key holds.
    const json &subject() const { return step_[verb_]; }
    const std::string &verb() const { return verb_; }
    [[noreturn]] void fail(const std::string &expected, const std::string &detail = {}) const {
        driver_.fail(index_, expected, detail);
    }
    std::shared_ptr<ModalSession> session() const { return driver_.topSession(); }
    // The shown, enabled control the verb key names in the window on top, as a T.
    template <class T>
    std::shared_ptr<T> control(const char *kind) const {
        auto view = driver_.findControl(index_, subject().get<std::string>(), kind);
        auto control = std::dynamic_pointer_cast<T>(view);
        if (!control) fail(std::string(kind) + " " + q(view->identifier()), "it is a " + view->className());
        return control;
    }

private:
    const ScriptedDriver &driver_;
    size_t index_;
    const json &step_;
    const std::string &verb_;
};

struct ScriptedDriver::Verb {
    const char *name;
    Arg verbArg;  // what the verb key itself holds
    std::vector<std::pair<const char *, Arg>> args;
    void (*run)(const Step &step);
};

// Every verb of the driver: what it takes, checked before anything runs, and what it does.
const std::vector<ScriptedDriver::Verb> &ScriptedDriver::verbs() {
    static const std::vector<Verb> v = {
        {"set", Arg::Text, {{"text", Arg::Text}}, [](const Step &s) { typeInto(s, true); }},
        {"type", Arg::Text, {{"text", Arg::Text}}, [](const Step &s) { typeInto(s, false); }},
        {"click", Arg::Text, {}, [](const Step &s) { s.control<Button>("a button")->performClick(); }},
        {"select", Arg::Text, {{"item", Arg::Text}},
         [](const Step &s) {
             auto popup = s.control<PopUpButton>("a popup button");
             const std::string &title = s["item"].get_ref<const std::string &>();
             int64_t i = popup->indexOfItemWithTitle(title);
             if (i < 0) {
                 std::string items;
                 for (const auto &t : popup->itemTitles()) items += (items.empty() ? "" : ", ") + q(t);
                 s.fail("an item " + q(title) + " in " + q(popup->identifier()), "its items are " + (items.empty() ? "none" : items));
             }
             if (!popup->userSelectItemAtIndex(i)) s.fail("an enabled item " + q(title), "it is disabled");
         }},
        {"check", Arg::Text, {{"on", Arg::Bool}},
         [](const Step &s) {
             auto button = s.control<Button>("a check box");
             if (!button->isCheckBox()) s.fail("a check box " + q(button->identifier()), "it is a " + button->className());
             bool on = s["on"].get<bool>();
             if ((button->state() == OnState) != on) button->performClick();
         }},
        {"time", Arg::Text, {{"value", Arg::Text}},
         [](const Step &s) {
             auto picker = s.control<DatePicker>("a time picker");
             const std::string &text = s["value"].get_ref<const std::string &>();
             int h = -1, m = -1;
             size_t colon = text.find(':');
             auto digits = [](const std::string &t) {
                 return !t.empty() && t.size() <= 2 && t.find_first_not_of("0123456789") == std::string::npos;
             };
             if (colon != std::string::npos && digits(text.substr(0, colon)) && text.size() - colon - 1 == 2 &&
                 digits(text.substr(colon + 1))) {
                 h = std::stoi(text.substr(0, colon));
                 m = std::stoi(text.substr(colon + 1));
             }
             if (h < 0 || h > 23 || m < 0 || m > 59) s.fail("a time of day HH:MM (00:00 to 23:59)");
             picker->userSetTime(h, m);
         }},
        {"rows", Arg::Text, {{"indexes", Arg::Indexes}},
         [](const Step &s) {
             auto table = s.control<TableView>("a table");
             std::vector<size_t> rows;
             for (const auto &r : s["indexes"]) rows.push_back(static_cast<size_t>(r.get<int64_t>()));
             if (!table->userSelectRows(rows)) {
                 std::string why = "it has " + std::to_string(table->numberOfRows()) + " rows";
                 if (!table->allowsMultipleSelection() && rows.size() > 1) why = "it takes one row at a time";
                 if (rows.empty() && !table->allowsEmptySelection()) why = "it keeps at least one row selected";
                 s.fail("rows that " + q(table->identifier()) + " can select", why);
             }
         }},
        {"doubleClick", Arg::Text, {{"row", Arg::Integer}},
         [](const Step &s) {
             auto table = s.control<TableView>("a table");
             if (!table->userDoubleClickRow(s["row"].get<int64_t>()))
                 s.fail("a row of " + q(table->identifier()) + " or -1 for its header",
                        "it has " + std::to_string(table->numberOfRows()) + " rows");
         }},
        {"tab", Arg::Text, {{"index", Arg::Integer}},
         [](const Step &s) {
             auto tabs = s.control<TabView>("a tab view");
             int64_t i = s["index"].get<int64_t>();
             if (i < 0 || i >= tabs->numberOfTabViewItems())
                 s.fail("a tab of " + q(tabs->identifier()), "it has " + std::to_string(tabs->numberOfTabViewItems()) + " tabs");
             tabs->selectTabViewItemAtIndex(i);
         }},
        {"answer", Arg::Text, {{"button", Arg::Text}},
         [](const Step &s) {
             const std::string &message = s.subject().get_ref<const std::string &>();
             auto session = s.session();
             if (!session || session->kind() != ModalSession::Kind::Alert || session->alert()->messageText() != message)
                 s.fail("the alert " + q(message));
             const std::string &button = s["button"].get_ref<const std::string &>();
             if (!session->alert()->pressButtonWithTitle(button)) {
                 std::string buttons;
                 for (const auto &b : session->alert()->buttonTitles()) buttons += (buttons.empty() ? "" : ", ") + q(b);
                 s.fail("a button " + q(button) + " in the alert", "its buttons are " + buttons);
             }
         }},
        {"chooseFiles", Arg::Paths, {},
         [](const Step &s) {
             std::vector<std::string> paths;
             for (const auto &p : s.subject()) paths.push_back(p.get<std::string>());
             std::string why;
             if (!fileChooser(s)->chooseURLs(paths, &why)) s.fail("paths the file chooser takes", why);
         }},
        {"cancelFiles", Arg::True, {}, [](const Step &s) { fileChooser(s)->cancel(); }},
        {"wait", Arg::Number, {}, [](const Step &s) { RunLoop::main().runForSeconds(s.subject().get<double>()); }},
    };
    return v;
}

void ScriptedDriver::typeInto(const Step &s, bool replacing) {
    auto field = s.control<TextField>("a text field");
    if (!field->isEditable()) s.fail("an editable text field " + q(field->identifier()), "it is a label");
    if (replacing && !field->stringValue().empty()) field->userEdit("");
    for (const auto &c : characters(s["text"].get<std::string>())) field->userEdit(field->stringValue() + c);
}

std::shared_ptr<OpenPanel> ScriptedDriver::fileChooser(const Step &s) {
    auto session = s.session();
    if (!session || session->kind() != ModalSession::Kind::OpenPanel) s.fail("the file chooser");
    return session->openPanel();
}

const ScriptedDriver::Verb *ScriptedDriver::builtin(const std::string &verb) {
    for (const auto &v : verbs())
        if (verb == v.name) return &v;
    return nullptr;
}

ScriptedDriver::ScriptedDriver(nlohmann::json steps) : steps_(std::move(steps)) {}
ScriptedDriver::~ScriptedDriver() = default;

std::shared_ptr<ScriptedDriver> ScriptedDriver::fromText(const std::string &text) {
    std::string why;
    auto parsed = readJson(text, kScriptMaxDepth, &why);
    if (!parsed) throw ScriptError("the script is not valid JSON: " + why);
    json &root = *parsed;
    if (!root.is_object() || !root.contains("steps") || !root["steps"].is_array())
        throw ScriptError("the script is not an object with a \"steps\" list");
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != "steps") throw ScriptError("the script has an unknown key " + q(it.key()));
    json &steps = root["steps"];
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
    if (builtin(verb)) throw std::logic_error("the verb " + verb + " is the driver's own");
    for (auto &[name, hv] : hostVerbs_)
        if (name == verb) {
            hv = HostVerb{std::move(handler), inPrintDialog};
            return;
        }
    hostVerbs_.emplace_back(verb, HostVerb{std::move(handler), inPrintDialog});
}

void ScriptedDriver::setPrintDialogWindow(const std::shared_ptr<Window> &window) { printDialog_ = window; }

void ScriptedDriver::setEndOfScriptHandler(std::function<void()> handler) { endHandler_ = std::move(handler); }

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
    json step = steps_[index];
    // What is typed stays out of every message unless it is known to go into a plain field:
    // the text may be a password.
    if (step.contains("text") && (step.contains("set") || step.contains("type"))) {
        const json &id = step.contains("set") ? step["set"] : step["type"];
        auto session = topSession();
        std::shared_ptr<TextField> field;
        if (id.is_string() && session && session->window())
            field = std::dynamic_pointer_cast<TextField>(session->window()->viewWithIdentifier(id.get<std::string>()));
        if (!field || field->isSecure()) step["text"] = "(not shown)";
    }
    std::string text = step.dump(-1, ' ', false, json::error_handler_t::replace);
    // A long step is named by its start; all of it would bury what the message says.
    constexpr size_t kShown = 160;
    if (text.size() > kShown) {
        size_t cut = kShown;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "...";
    }
    return text;
}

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
        if (builtin(it.key()) || host) found.push_back(it.key());
    }
    if (found.size() != 1) {
        std::string known;
        for (const auto &v : verbs()) known += std::string(known.empty() ? "" : ", ") + v.name;
        for (const auto &[name, hv] : hostVerbs_) known += ", " + name;
        fail(index, "exactly one verb of " + known, found.empty() ? "it has none" : "it has " + std::to_string(found.size()));
    }
    const std::string &verb = found.front();
    *verbOut = verb;
    const Verb *spec = builtin(verb);
    if (!spec) {
        if (step.size() != 1) fail(index, "the verb " + q(verb) + " alone", "the host's verbs take no arguments");
        return;
    }
    if (!fits(step[verb], spec->verbArg)) fail(index, q(verb) + " to hold " + describeArg(spec->verbArg));
    for (const auto &[name, arg] : spec->args) {
        if (!step.contains(name)) fail(index, q(verb) + " with " + q(name));
        if (!fits(step[name], arg)) fail(index, q(name) + " to hold " + describeArg(arg));
    }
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
        auto handler = hv.handler;
        handler(step);
        return;
    }
    builtin(verb)->run(Step(*this, index, step, verb));
}

void ScriptedDriver::waitForNextEvent(std::optional<RunLoop::Clock::time_point>) {
    if (next_ < steps_.size()) {
        size_t index = next_++;
        runStep(index);
        return;
    }
    auto session = topSession();
    auto dialog = printDialog_.lock();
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
