/*
 * Plays one print dialog from opening to outcome and writes its course as transcript lines. The
 * panels are placed in a window, told that they will show, and described; then a modal loop runs,
 * fed by a person, a script player or the script driver itself. A button or a script verb ends the
 * loop by giving a code to the shared Application, and that code decides between printing and
 * cancelling. After Print the panels save first and are asked for permission second, and a script
 * must then have no steps left.
 */
#include "pdehost/DialogRun.h"

#include <filesystem>

#include "platform/bundle/UserLanguage.h"
#include "frontends/qt/GuiScriptPlayer.h"
#include "frontends/qt/QtSession.h"
#include "frontends/qt/RefusalHint.h"
#include "pdehost/PrintDialog.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptError.h"
#include "platform/ui/ScriptedDriver.h"
#include "platform/ui/TextRenderer.h"
#include "platform/ui/Window.h"

namespace pdehost {
namespace {

// runPrintDialog takes every code other than kPrintPressed as a cancel, so a loop ended with some
// other code does not print.
constexpr int64_t kPrintPressed = 1;
constexpr int64_t kCancelPressed = 0;

using vdz::ui::TextRenderer;

// Missing and empty answers read differently: a list without keys gives the bare line "panel
// keys", no list gives "panel keys (none)", and an empty summary gives "(empty)" instead of
// "(none)".
void describePanel(const std::function<void(const std::string &)> &out, vdz::host::PDEPanel &panel) {
    auto name = panel.panelName();
    out("panel name " + (name ? TextRenderer::quote(*name) : std::string("(none)")));
    auto kind = panel.panelKind();
    out("panel kind " + (kind ? TextRenderer::quote(*kind) : std::string("(none)")));
    std::string keys = "panel keys";
    if (auto list = panel.supportedPPDOptionKeys())
        for (const auto &k : *list) keys += " " + k;
    else
        keys += " (none)";
    out(keys);
    if (auto summary = panel.summaryInfo()) {
        if (summary->empty()) out("panel summary (empty)");
        for (const auto &[title, value] : *summary)
            out("panel summary " + TextRenderer::quote(title) + " = " + TextRenderer::quote(value));
    } else {
        out("panel summary (none)");
    }
}

}  // namespace

// An empty name counts as a missing one. A fallback of "ppd/office.ppd" loses its directory and
// extension and gives "office".
std::string printerNameOf(const ppd_file_t &ppd, const std::string &fallback) {
    if (ppd.nickname && *ppd.nickname) return ppd.nickname;
    if (ppd.modelname && *ppd.modelname) return ppd.modelname;
    return std::filesystem::path(fallback).stem().string();
}

DialogOutcome runPrintDialog(DialogRun &run) {
    auto &app = vdz::ui::Application::shared();
    auto &driver = run.driver;
    auto printDialog = run.gui ? makeWindowedPrintDialog(run.panels, run.printerName, vdz::bundle::userLanguageIsGerman())
                               : makeHeadlessPrintDialog(run.panels);
    auto dialog = printDialog.window;
    if (run.title) dialog->setTitle(*run.title);
    if (printDialog.controller) {
        printDialog.controller->onPrint = [&app] { app.stopModalWithCode(kPrintPressed); };
        printDialog.controller->onCancel = [&app] { app.stopModalWithCode(kCancelPressed); };
    }
    for (auto &panel : run.panels) {
        panel->willShow();
        describePanel(run.write, *panel);
    }
    if (run.opened) run.opened(dialog);
    // Detaches the event source however the function is left, also by a ScriptError, so the shared
    // application does not keep this run's source.
    struct Quiet {
        vdz::ui::Application &app;
        ~Quiet() { app.setEventSource(nullptr); }
    } quiet{app};
    int64_t pressed = kPrintPressed;
    // A window with a script needs run.player besides run.driver; one without a script needs
    // run.qt.
    if (run.gui) {
        if (driver) {
            // The driver checks the script; the player acts it out on the widgets, where
            // the host's verbs press the window's own buttons.
            driver->addHostButtonVerb("print", kPrintButtonId);
            driver->addHostButtonVerb("cancel", kCancelButtonId);
            driver->setPrintDialogWindow(dialog);
            driver->setEndOfScriptButton(kPrintButtonId);
            driver->validate();
            app.setEventSource(run.player);
        } else {
            app.setEventSource(run.qt->person());
        }
        pressed = app.runModalForWindow(dialog);
    } else {
        // With no window the script is the only user, so run.driver must be set. Its verbs end the
        // loop directly, and running out of steps counts as Print.
        driver->addHostVerb("print", [&app](const nlohmann::json &) { app.stopModalWithCode(kPrintPressed); });
        driver->addHostVerb("cancel", [&app](const nlohmann::json &) { app.stopModalWithCode(kCancelPressed); });
        driver->setPrintDialogWindow(dialog);
        driver->setEndOfScriptHandler([&app] { app.stopModalWithCode(kPrintPressed); });
        driver->validate();
        app.setEventSource(driver);
        pressed = app.runModalForWindow(dialog);
    }
    dialog->orderOut();
    // Written before the cancel test, so a cancelled dialog lists its change requests too.
    if (run.callback)
        for (const auto &request : run.callback->changeRequests())
            run.write("ppd " + request.keyword + " " + request.choice + (request.taken ? " marked" : " refused"));
    if (pressed != kPrintPressed) {
        run.write("print cancelled");
        return DialogOutcome::Cancelled;
    }
    // Saving is a pass of its own: when the first panel is asked whether to print, the others have
    // already been told to save. The asking stops at the first refusal.
    for (auto &panel : run.panels) {
        std::optional<vdz::host::PanelError> saveError;
        panel->saveValuesAndReturnError(&saveError);
    }
    bool printing = true;
    for (auto &panel : run.panels) {
        if (!panel->shouldPrint()) {
            printing = false;
            break;
        }
    }
    // Counted only now because a dialog run from shouldPrint() may still use up steps. With 10
    // steps and 8 taken, 2 are left and the run throws instead of reporting an outcome.
    size_t left = driver ? driver->stepCount() - driver->stepsTaken() : 0;
    if (left > 0)
        throw vdz::ui::ScriptError("the script has " + std::to_string(left) + " steps left after printing " +
                                   (printing ? "went on" : "was stopped"));
    run.write(printing ? "print goes on" : "print stopped");
    return printing ? DialogOutcome::Printing : DialogOutcome::Stopped;
}

}  // namespace pdehost
