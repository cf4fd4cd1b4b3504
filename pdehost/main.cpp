// pdehost: a print dialog of our own that loads a print dialog extension bundle, shows its
// panels for a printer description and plays the dialog's part through to printing.
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "pdehost/HostOptions.h"
#include "pdehost/PluginLoader.h"
#include "pdehost/PrinterDescription.h"
#include "pdehost/SettingsFile.h"
#include "platform/bundle/Bundle.h"
#include "platform/host/PDEPlugin.h"
#include "platform/host/PrintSystem.h"
#include "platform/system/System.h"

namespace {

enum ExitStatus { kPrinted = 0, kStopped = 1, kBadInput = 2 };

int fail(const std::string &line) {
    std::cerr << "pdehost: " << line << "\n";
    return kBadInput;
}

std::string quote(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

void describePanel(std::ostream &out, vdz::host::PDEPanel &panel) {
    auto name = panel.panelName();
    out << "panel name " << (name ? quote(*name) : "(none)") << "\n";
    auto kind = panel.panelKind();
    out << "panel kind " << (kind ? quote(*kind) : "(none)") << "\n";
    out << "panel keys";
    if (auto keys = panel.supportedPPDOptionKeys())
        for (const auto &k : *keys) out << " " << k;
    else
        out << " (none)";
    out << "\n";
    if (auto summary = panel.summaryInfo()) {
        if (summary->empty()) out << "panel summary (empty)\n";
        for (const auto &[title, value] : *summary) out << "panel summary " << quote(title) << " = " << quote(value) << "\n";
    } else {
        out << "panel summary (none)\n";
    }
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

    std::ofstream transcriptFile;
    std::ostream *transcript = &std::cout;
    if (options->transcript != "-") {
        transcriptFile.open(options->transcript);
        if (!transcriptFile) return fail(options->transcript + ": cannot write the transcript");
        transcript = &transcriptFile;
    }
    vdz::system::LogCapture logLines([&](const std::string &line) { *transcript << "log " << line << "\n"; });

    vdz::host::HostPrintSession session(options->destination);
    vdz::host::HostPrinter printer(options->deviceURI);
    auto callback = std::make_shared<vdz::host::HostCallback>(ppd.get(), &session, &settings, &printer);

    plugin->initWithBundle(bundle);
    auto panels = plugin->PDEPanelsForType_withHostInfo(vdz::host::kGeneralPageSetupDialogTypeIDStr, callback);
    if (!panels || panels->empty()) *transcript << "panel (none)\n";

    bool printing = true;
    if (panels) {
        for (auto &panel : *panels) {
            panel->willShow();
            describePanel(*transcript, *panel);
        }
        for (auto &panel : *panels) {
            std::optional<vdz::host::PanelError> saveError;
            panel->saveValuesAndReturnError(&saveError);
        }
        for (auto &panel : *panels) {
            if (!panel->shouldPrint()) {
                printing = false;
                break;
            }
        }
    }
    *transcript << (printing ? "print goes on" : "print stopped") << "\n" << std::flush;
    if (!printing) return kStopped;

    if (options->settingsOut) {
        if (!pdehost::writeSettings(*options->settingsOut, settings.values(), &error))
            return fail(*options->settingsOut + ": " + error);
    }
    return kPrinted;
}
