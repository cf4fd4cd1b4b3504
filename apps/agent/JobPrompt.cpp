#include "apps/agent/JobPrompt.h"

#include <openssl/crypto.h>

#include "platform/bundle/UserLanguage.h"
#include "common/UtilityFunctions.h"
#include "faxticket/FaxTicket.h"
#include "frontends/qt/GuiScriptPlayer.h"
#include "frontends/qt/QtSession.h"
#include "frontends/qt/RefusalHint.h"
#include "pdehost/DialogRun.h"
#include "pdehost/PluginLoader.h"
#include "pdehost/PrintQueue.h"
#include "pdehost/PrinterDescription.h"
#include "platform/bundle/Bundle.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ModalSession.h"
#include "platform/ui/ModelListener.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/ui/ScriptError.h"
#include "platform/ui/ScriptedDriver.h"
#include "platform/ui/Transcript.h"

namespace vdz::agent {
namespace {

// A job that came with its `phone` number shows that number in the fax dialog's list, put
// there as the user would (typed into the fields, then Add), so that only the password is
// left to give.
class NumberInTheList : public vdz::ui::ModelListener {
public:
    explicit NumberInTheList(std::string number) : number_(std::move(number)) { vdz::ui::addModelListener(this); }
    ~NumberInTheList() override { vdz::ui::removeModelListener(this); }
    NumberInTheList(const NumberInTheList &) = delete;
    NumberInTheList &operator=(const NumberInTheList &) = delete;

    void modalSessionDidBegin(vdz::ui::ModalSession &session) override {
        auto window = session.window();
        if (done_ || !window || window->identifier() != "faxSettingPanel") return;
        done_ = true;
        std::weak_ptr<vdz::ui::Window> weak = window;
        vdz::ui::RunLoop::main().post([weak, number = number_] {
            auto w = weak.lock();
            if (!w) return;
            auto name = std::dynamic_pointer_cast<vdz::ui::TextField>(w->viewWithIdentifier("addressNameTextField"));
            auto phone = std::dynamic_pointer_cast<vdz::ui::TextField>(w->viewWithIdentifier("addressPhoneNumberTextField"));
            auto add = std::dynamic_pointer_cast<vdz::ui::Button>(w->viewWithIdentifier("addAddressButton"));
            // A number the field refuses (a pause, a "+") is left for the user to type.
            if (name && phone && add && name->userEdit(number) && phone->userEdit(number)) add->performClick();
        });
    }

private:
    std::string number_;
    bool done_ = false;
};

// The user's words for why the job's dialog closed; the agent's log keeps its own line.
std::string explained(const std::string &why, bool german) {
    struct Text {
        const char *why, *en, *de;
    };
    static const Text texts[] = {
        {"was cancelled or has ended elsewhere", "The job was cancelled or has ended elsewhere.",
         "Der Auftrag wurde an anderer Stelle abgebrochen oder beendet."},
        {"was held for another reason elsewhere", "The job was held for another reason elsewhere.",
         "Der Auftrag wurde an anderer Stelle aus einem anderen Grund angehalten."},
        {"was released elsewhere", "The job was released elsewhere.", "Der Auftrag wurde an anderer Stelle freigegeben."},
    };
    for (const auto &t : texts)
        if (why == t.why) return german ? t.de : t.en;
    return (german ? "Der Auftrag " : "The job ") + why + ".";
}

}  // namespace

PromptResult JobPrompt::ask(const HeldJob &job, const std::function<void()> &opened) {
    PromptResult result;
    auto failed = [&](const std::string &why) {
        result.outcome = PromptResult::Outcome::Failed;
        result.why = why;
        return result;
    };
    std::string error;
    auto queue = pdehost::connectToQueue(job.queue, &error);
    auto description = queue ? pdehost::describeQueue(*queue, &error) : std::nullopt;
    if (!description) {
        result.retry = true;
        return failed(error);
    }
    auto ppd = pdehost::openPrinterDescription(description->ppd->path(), vdz::bundle::Bundle::userPreferredLanguages(), &error);
    if (!ppd) return failed("the printer description of " + job.queue + ": " + error);
    auto bundle = vdz::bundle::Bundle::open(setup_.bundle.string(), &error);
    if (!bundle) return failed(setup_.bundle.string() + ": " + error);
    auto plugin = pdehost::loadPlugin(*bundle, &error);
    if (!plugin) return failed(setup_.bundle.string() + ": " + error);

    std::shared_ptr<vdz::ui::ScriptedDriver> driver;
    if (setup_.script) {
        try {
            driver = vdz::ui::ScriptedDriver::fromFile(*setup_.script);
        } catch (const vdz::ui::ScriptError &e) {
            return failed(setup_.script->string() + ": " + e.what());
        }
    }
    vdz::ui::Transcript transcript(setup_.write, setup_.tree);

    vdz::host::HostPrintSettings settings;
    vdz::host::HostPrintSession session(vdz::host::kPMDestinationPrinter);
    vdz::host::HostPrinter printer(description->deviceURI);
    auto callback = std::make_shared<vdz::host::HostCallback>(ppd.get(), &session, &settings, &printer);
    plugin->initWithBundle(bundle);
    auto found = plugin->PDEPanelsForType_withHostInfo(vdz::host::kGeneralPageSetupDialogTypeIDStr, callback);

    pdehost::DialogRun run;
    run.panels = found ? *found : decltype(run.panels){};
    run.callback = callback.get();
    run.printerName = pdehost::printerNameOf(*ppd, job.queue);
    const bool german = vdz::bundle::userLanguageIsGerman();
    run.title = (german ? "Fax senden: " : "Send Fax: ") + job.title;
    run.gui = setup_.gui;
    run.qt = setup_.qt;
    run.driver = driver;
    if (setup_.gui && driver) run.player = setup_.qt->playerFor(driver);
    run.write = setup_.write;
    run.opened = [&opened](const std::shared_ptr<vdz::ui::Window> &) {
        if (opened) opened();
    };

    asking_ = true;
    closed_.reset();
    struct Done {
        bool &asking;
        ~Done() { asking = false; }
    } done{asking_};
    std::optional<NumberInTheList> number;
    if (job.phone) number.emplace(*job.phone);
    pdehost::DialogOutcome outcome;
    try {
        outcome = pdehost::runPrintDialog(run);
    } catch (const vdz::ui::ScriptError &e) {
        // A script cut short by the job's end has steps left; that is not its fault.
        if (!closed_) return failed(std::string("script: ") + e.what());
        outcome = pdehost::DialogOutcome::Cancelled;
    }
    if (closed_) {
        result.outcome = PromptResult::Outcome::Closed;
        result.why = *closed_;
        if (tell_) tellClosed(run, job, result.why, german);
        return result;
    }
    if (outcome != pdehost::DialogOutcome::Printing) {
        result.outcome = PromptResult::Outcome::Stop;
        return result;
    }
    result.outcome = PromptResult::Outcome::Start;
    result.answer.choices = pdehost::markedChoices(ppd.get());
    for (const auto &key : settings.writeLog()) result.answer.entries[key] = settings.values().at(key);
    // The dialog keeps the password obscured in its settings; the job's auth-info carries it
    // as typed.
    auto obscured = result.answer.entries.find(faxticket::key(faxticket::kPassword));
    if (obscured != result.answer.entries.end() && !obscured->second.empty()) {
        result.answer.password = CreateDecryptedString(obscured->second, GetEncodingInfoFromPPD(ppd.get()));
        if (!result.answer.password) return failed("the fax password in the dialog's settings cannot be restored");
    }
    return result;
}

void JobPrompt::tellClosed(pdehost::DialogRun &run, const HeldJob &job, const std::string &why, bool german) {
    auto &app = vdz::ui::Application::shared();
    // The same user's side as the dialogs had: the person at the window, or the rest of the
    // script, which answers the alert as a person would.
    if (run.gui)
        app.setEventSource(run.driver ? std::static_pointer_cast<vdz::ui::EventSource>(run.player)
                                      : std::static_pointer_cast<vdz::ui::EventSource>(setup_.qt->person()));
    else
        app.setEventSource(run.driver);
    struct Quiet {
        vdz::ui::Application &app;
        ~Quiet() { app.setEventSource(nullptr); }
    } quiet{app};
    auto alert = vdz::ui::Alert::alertWithMessageText_defaultButton_alternateButton_otherButton_informativeText(
        (german ? "Das Faxfenster f\u00fcr \u201e" : "The fax dialog for \u201c") + job.title +
            (german ? "\u201c wurde geschlossen." : "\u201d was closed."),
        "OK", std::nullopt, std::nullopt, explained(why, german));
    alert->setAlertStyle(vdz::ui::AlertStyle::Informational);
    try {
        alert->runModal();
    } catch (const vdz::ui::ScriptError &e) {
        // A script written before the job ended need not answer the alert; the log says why.
        if (setup_.write) setup_.write(std::string("alert left unanswered: ") + e.what());
    }
}

void JobPrompt::close(const std::string &why, bool tell) {
    if (!asking_) return;
    if (closed_) {
        // An agent that ends does not wait for the alert's answer.
        if (!tell)
            while (vdz::ui::Application::shared().currentModalSession()) vdz::ui::Application::shared().abortModal();
        return;
    }
    closed_ = why;
    tell_ = tell;
    auto &app = vdz::ui::Application::shared();
    // Every window of the job's question, the innermost first (an alert, the picker, the fax
    // dialog, the print dialog).
    while (app.currentModalSession()) app.abortModal();
}

}  // namespace vdz::agent
