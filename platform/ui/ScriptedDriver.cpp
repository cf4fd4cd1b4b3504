#include "platform/ui/ScriptedDriver.h"

#include <fstream>
#include <sstream>

#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DatePicker.h"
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

enum class Arg { Text, Bool, Number, Integer, Indexes, Paths, True };

struct VerbSpec {
    const char *verb;
    Arg verbArg;  // what the verb key itself holds
    std::vector<std::pair<const char *, Arg>> args;
};

const std::vector<VerbSpec> &verbs() {
    static const std::vector<VerbSpec> v = {
        {"set", Arg::Text, {{"text", Arg::Text}}},
        {"type", Arg::Text, {{"text", Arg::Text}}},
        {"click", Arg::Text, {}},
        {"select", Arg::Text, {{"item", Arg::Text}}},
        {"check", Arg::Text, {{"on", Arg::Bool}}},
        {"time", Arg::Text, {{"value", Arg::Text}}},
        {"rows", Arg::Text, {{"indexes", Arg::Indexes}}},
        {"doubleClick", Arg::Text, {{"row", Arg::Integer}}},
        {"tab", Arg::Text, {{"index", Arg::Integer}}},
        {"answer", Arg::Text, {{"button", Arg::Text}}},
        {"chooseFiles", Arg::Paths, {}},
        {"cancelFiles", Arg::True, {}},
        {"wait", Arg::Number, {}},
    };
    return v;
}

const VerbSpec *builtin(const std::string &verb) {
    for (const auto &s : verbs())
        if (verb == s.verb) return &s;
    return nullptr;
}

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
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + n > text.size()) n = text.size() - i;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

ScriptedDriver::ScriptedDriver(nlohmann::json steps) : steps_(std::move(steps)) {}
ScriptedDriver::~ScriptedDriver() = default;

std::shared_ptr<ScriptedDriver> ScriptedDriver::fromText(const std::string &text) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception &e) {
        throw ScriptError(std::string("the script is not valid JSON: ") + e.what());
    }
    if (!root.is_object() || !root.contains("steps") || !root["steps"].is_array())
        throw ScriptError("the script is not an object with a \"steps\" list");
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != "steps") throw ScriptError("the script has an unknown key " + q(it.key()));
    const json &steps = root["steps"];
    for (size_t i = 0; i < steps.size(); ++i)
        if (!steps[i].is_object()) throw ScriptError("step " + std::to_string(i + 1) + " is not a JSON object");
    return std::make_shared<ScriptedDriver>(steps);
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

std::string ScriptedDriver::describeShowing() const {
    auto session = topSession();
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
    return step.dump(-1, ' ', false, json::error_handler_t::replace);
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
        for (const auto &s : verbs()) known += std::string(known.empty() ? "" : ", ") + s.verb;
        for (const auto &[name, hv] : hostVerbs_) known += ", " + name;
        fail(index, "exactly one verb of " + known, found.empty() ? "it has none" : "it has " + std::to_string(found.size()));
    }
    const std::string &verb = found.front();
    *verbOut = verb;
    const VerbSpec *spec = builtin(verb);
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

std::shared_ptr<View> ScriptedDriver::findControl(size_t index, const std::string &id, const char *kind) const {
    auto session = topSession();
    if (!session || session->kind() != ModalSession::Kind::Window)
        fail(index, std::string(kind) + " " + q(id) + " in the window on top");
    auto view = session->window()->viewWithIdentifier(id);
    if (!view) fail(index, std::string(kind) + " " + q(id), "the window on top has no control " + q(id));
    if (view->isHiddenOrHasHiddenAncestor()) fail(index, std::string(kind) + " " + q(id) + " that is shown", "it is hidden");
    if (!view->isEffectivelyEnabled()) fail(index, std::string(kind) + " " + q(id) + " that is enabled", "it is disabled");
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
    auto kindError = [&](const std::shared_ptr<View> &view, const char *kind) {
        fail(index, std::string(kind) + " " + q(view->identifier()), "it is a " + view->className());
    };
    if (verb == "set" || verb == "type") {
        auto view = findControl(index, step[verb].get<std::string>(), "a text field");
        auto field = std::dynamic_pointer_cast<TextField>(view);
        if (!field) kindError(view, "a text field");
        if (!field->isEditable()) fail(index, "an editable text field " + q(view->identifier()), "it is a label");
        if (verb == "set" && !field->stringValue().empty()) field->userEdit("");
        for (const auto &c : characters(step["text"].get<std::string>())) field->userEdit(field->stringValue() + c);
    } else if (verb == "click") {
        auto view = findControl(index, step[verb].get<std::string>(), "a button");
        auto button = std::dynamic_pointer_cast<Button>(view);
        if (!button) kindError(view, "a button");
        button->performClick();
    } else if (verb == "select") {
        auto view = findControl(index, step[verb].get<std::string>(), "a popup button");
        auto popup = std::dynamic_pointer_cast<PopUpButton>(view);
        if (!popup) kindError(view, "a popup button");
        const std::string &title = step["item"].get_ref<const std::string &>();
        int64_t i = popup->indexOfItemWithTitle(title);
        if (i < 0) {
            std::string items;
            for (const auto &t : popup->itemTitles()) items += (items.empty() ? "" : ", ") + q(t);
            fail(index, "an item " + q(title) + " in " + q(view->identifier()), "its items are " + (items.empty() ? "none" : items));
        }
        if (!popup->userSelectItemAtIndex(i)) fail(index, "an enabled item " + q(title), "it is disabled");
    } else if (verb == "check") {
        auto view = findControl(index, step[verb].get<std::string>(), "a check box");
        auto button = std::dynamic_pointer_cast<Button>(view);
        if (!button || !button->isCheckBox()) kindError(view, "a check box");
        bool on = step["on"].get<bool>();
        if ((button->state() == OnState) != on) button->performClick();
    } else if (verb == "time") {
        auto view = findControl(index, step[verb].get<std::string>(), "a time picker");
        auto picker = std::dynamic_pointer_cast<DatePicker>(view);
        if (!picker) kindError(view, "a time picker");
        const std::string &text = step["value"].get_ref<const std::string &>();
        int h = -1, m = -1;
        size_t colon = text.find(':');
        auto digits = [](const std::string &s) { return !s.empty() && s.size() <= 2 && s.find_first_not_of("0123456789") == std::string::npos; };
        if (colon != std::string::npos && digits(text.substr(0, colon)) && text.size() - colon - 1 == 2 &&
            digits(text.substr(colon + 1))) {
            h = std::stoi(text.substr(0, colon));
            m = std::stoi(text.substr(colon + 1));
        }
        if (h < 0 || h > 23 || m < 0 || m > 59) fail(index, "a time of day HH:MM (00:00 to 23:59)");
        picker->userSetTime(h, m);
    } else if (verb == "rows") {
        auto view = findControl(index, step[verb].get<std::string>(), "a table");
        auto table = std::dynamic_pointer_cast<TableView>(view);
        if (!table) kindError(view, "a table");
        std::vector<size_t> rows;
        for (const auto &r : step["indexes"]) rows.push_back(static_cast<size_t>(r.get<int64_t>()));
        if (!table->userSelectRows(rows)) {
            std::string why = "it has " + std::to_string(table->numberOfRows()) + " rows";
            if (!table->allowsMultipleSelection() && rows.size() > 1) why = "it takes one row at a time";
            if (rows.empty() && !table->allowsEmptySelection()) why = "it keeps at least one row selected";
            fail(index, "rows that " + q(view->identifier()) + " can select", why);
        }
    } else if (verb == "doubleClick") {
        auto view = findControl(index, step[verb].get<std::string>(), "a table");
        auto table = std::dynamic_pointer_cast<TableView>(view);
        if (!table) kindError(view, "a table");
        int64_t row = step["row"].get<int64_t>();
        if (!table->userDoubleClickRow(row))
            fail(index, "a row of " + q(view->identifier()) + " or -1 for its header",
                 "it has " + std::to_string(table->numberOfRows()) + " rows");
    } else if (verb == "tab") {
        auto view = findControl(index, step[verb].get<std::string>(), "a tab view");
        auto tabs = std::dynamic_pointer_cast<TabView>(view);
        if (!tabs) kindError(view, "a tab view");
        int64_t i = step["index"].get<int64_t>();
        if (i < 0 || i >= tabs->numberOfTabViewItems())
            fail(index, "a tab of " + q(view->identifier()), "it has " + std::to_string(tabs->numberOfTabViewItems()) + " tabs");
        tabs->selectTabViewItemAtIndex(i);
    } else if (verb == "answer") {
        const std::string &message = step["answer"].get_ref<const std::string &>();
        auto session = topSession();
        if (!session || session->kind() != ModalSession::Kind::Alert || session->alert()->messageText() != message)
            fail(index, "the alert " + q(message));
        const std::string &button = step["button"].get_ref<const std::string &>();
        if (!session->alert()->pressButtonWithTitle(button)) {
            std::string buttons;
            for (const auto &b : session->alert()->buttonTitles()) buttons += (buttons.empty() ? "" : ", ") + q(b);
            fail(index, "a button " + q(button) + " in the alert", "its buttons are " + buttons);
        }
    } else if (verb == "chooseFiles" || verb == "cancelFiles") {
        auto session = topSession();
        if (!session || session->kind() != ModalSession::Kind::OpenPanel) fail(index, "the file chooser");
        if (verb == "cancelFiles") {
            session->openPanel()->cancel();
        } else {
            std::vector<std::string> paths;
            for (const auto &p : step[verb]) paths.push_back(p.get<std::string>());
            std::string why;
            if (!session->openPanel()->chooseURLs(paths, &why)) fail(index, "paths the file chooser takes", why);
        }
    } else if (verb == "wait") {
        RunLoop::main().runForSeconds(step[verb].get<double>());
    }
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
