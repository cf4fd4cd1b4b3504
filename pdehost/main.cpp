// pdehost: a print dialog of our own that loads a print dialog extension bundle, shows its
// panels for a printer description and plays the dialog's part through to printing: the
// panels are created and shown, the user's script acts on them, their values are saved, and
// Print asks each panel whether printing may go on.
#include <fstream>
#include <iostream>
#include <memory>

#include "pdehost/HostOptions.h"
#include "pdehost/PluginLoader.h"
#include "pdehost/PrinterDescription.h"
#include "pdehost/SettingsFile.h"
#include "platform/bundle/Bundle.h"
#include "platform/dnssd/NetService.h"
#include "platform/host/PDEPlugin.h"
#include "platform/host/PrintSystem.h"
#include "platform/ui/Application.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/ScriptError.h"
#include "platform/ui/ScriptedDriver.h"
#include "platform/ui/TextRenderer.h"
#include "platform/ui/Transcript.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace {

enum ExitStatus { kPrinted = 0, kStopped = 1, kBadInput = 2 };
constexpr int64_t kPrintPressed = 1;
constexpr int64_t kCancelPressed = 0;

int fail(const std::string &line) {
    std::cerr << "pdehost: " << line << "\n";
    return kBadInput;
}

using vdz::ui::TextRenderer;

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

// The print dialog's window: the panels' views one below the other.
std::shared_ptr<vdz::ui::Window> makePrintDialog(const std::vector<std::shared_ptr<vdz::host::PDEPanel>> &panels) {
    auto window = std::make_shared<vdz::ui::Window>();
    window->setTitle("Print");
    window->setIdentifier("printDialog");
    auto content = std::make_shared<vdz::ui::View>(vdz::ui::Rect{0, 0, 480, 0});
    double height = 0;
    for (const auto &panel : panels) {
        if (auto view = panel->panelView()) {
            auto frame = view->frame();
            frame.y = height;
            view->setFrame(frame);
            height += frame.height;
            content->addSubview(view);
        }
    }
    content->setFrame({0, 0, 480, height});
    window->setContentView(content);
    return window;
}

}  // namespace

int main(int argc, char **argv) {
    std::string error;
    auto options = pdehost::parseOptions(argc, argv, &error);
    if (!options) {
        std::cerr << "pdehost: " << error << "\n" << pdehost::kUsage << "\n";
        return kBadInput;
    }

    vdz::host::HostPrintSettings settings;
    if (options->settingsIn) {
        auto values = pdehost::readSettings(*options->settingsIn, &error);
        if (!values) return fail(*options->settingsIn + ": " + error);
        for (const auto &[key, value] : *values) settings.setValue(key, value, false);
        settings.clearWriteLog();
    }

    auto ppd = pdehost::openPrinterDescription(options->ppd, &error);
    if (!ppd) return fail(options->ppd + ": " + error);

    auto bundle = vdz::bundle::Bundle::open(options->bundle, &error);
    if (!bundle) return fail(options->bundle + ": " + error);
    auto plugin = pdehost::loadPlugin(*bundle, &error);
    if (!plugin) return fail(options->bundle + ": " + error);

    std::shared_ptr<vdz::ui::ScriptedDriver> driver;
    if (options->script) {
        try {
            driver = vdz::ui::ScriptedDriver::fromFile(*options->script);
        } catch (const vdz::ui::ScriptError &e) {
            return fail(*options->script + ": " + e.what());
        }
    }

    std::ofstream transcriptFile;
    std::ostream *transcriptStream = &std::cout;
    if (options->transcript != "-") {
        transcriptFile.open(options->transcript);
        if (!transcriptFile) return fail(options->transcript + ": cannot write the transcript");
        transcriptStream = &transcriptFile;
    }
    auto write = [transcriptStream](const std::string &line) { *transcriptStream << line << "\n" << std::flush; };
    vdz::ui::Transcript transcript(write, options->tree);

    // The resolution of the printer's address answers through the main run loop.
    vdz::ui::RunLoop &mainLoop = vdz::ui::RunLoop::main();
    vdz::dnssd::setMainThreadPoster([&mainLoop](std::function<void()> work) { mainLoop.post(std::move(work)); });

    vdz::host::HostPrintSession session(options->destination);
    vdz::host::HostPrinter printer(options->deviceURI);
    auto callback = std::make_shared<vdz::host::HostCallback>(ppd.get(), &session, &settings, &printer);

    plugin->initWithBundle(bundle);
    auto found = plugin->PDEPanelsForType_withHostInfo(vdz::host::kGeneralPageSetupDialogTypeIDStr, callback);
    std::vector<std::shared_ptr<vdz::host::PDEPanel>> panels = found ? *found : decltype(panels){};
    if (panels.empty()) write("panel (none)");

    auto &app = vdz::ui::Application::shared();
    bool printing = true;
    try {
        auto dialog = makePrintDialog(panels);
        for (auto &panel : panels) {
            panel->willShow();
            describePanel(write, *panel);
        }
        int64_t pressed = kPrintPressed;
        if (driver) {
            driver->addHostVerb("print", [&app](const nlohmann::json &) { app.stopModalWithCode(kPrintPressed); });
            driver->addHostVerb("cancel", [&app](const nlohmann::json &) { app.stopModalWithCode(kCancelPressed); });
            driver->setPrintDialogWindow(dialog);
            driver->setEndOfScriptHandler([&app] { app.stopModalWithCode(kPrintPressed); });
            driver->validate();
            app.setEventSource(driver);
            pressed = app.runModalForWindow(dialog);
        } else {
            // Without a script the user looks at the panels and presses Print.
            dialog->makeKeyAndOrderFront();
        }
        dialog->orderOut();
        for (const auto &request : callback->changeRequests())
            write("ppd " + request.keyword + " " + request.choice + (request.taken ? " marked" : " refused"));
        if (pressed != kPrintPressed) {
            write("print cancelled");
            return kStopped;
        }
        for (auto &panel : panels) {
            std::optional<vdz::host::PanelError> saveError;
            panel->saveValuesAndReturnError(&saveError);
        }
        for (auto &panel : panels) {
            if (!panel->shouldPrint()) {
                printing = false;
                break;
            }
        }
        if (driver && !driver->finished())
            throw vdz::ui::ScriptError("the script has " + std::to_string(driver->stepCount() - driver->stepsTaken()) +
                                       " steps left after printing " + (printing ? "went on" : "was stopped"));
    } catch (const vdz::ui::ScriptError &e) {
        return fail(std::string("script: ") + e.what());
    }
    app.setEventSource(nullptr);

    write(printing ? "print goes on" : "print stopped");
    if (!printing) return kStopped;
    if (options->settingsOut) {
        if (!pdehost::writeSettings(*options->settingsOut, settings.values(), &error))
            return fail(*options->settingsOut + ": " + error);
    }
    return kPrinted;
}
