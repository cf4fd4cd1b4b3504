#pragma once
// One run of the print dialog over the plug-in's panels, as every print-dialog program of
// ours plays it (pdehost for a document, the session agent for a held job): the panels are
// shown, a person or a script acts on them, Print saves their values and asks each panel
// whether printing may go on (the fax panel's fax dialog runs there).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cups/ppd.h>

#include "platform/host/PDEPlugin.h"
#include "platform/host/PrintSystem.h"

namespace vdz::ui {
class ScriptedDriver;
class Window;
}  // namespace vdz::ui
namespace vdz::qt {
class QtSession;
class GuiScriptPlayer;
}  // namespace vdz::qt

namespace pdehost {

struct DialogRun {
    std::vector<std::shared_ptr<vdz::host::PDEPanel>> panels;
    vdz::host::HostCallback *callback = nullptr;
    std::string printerName;
    // The print dialog's title in place of "Print" (the agent names the held job there).
    std::optional<std::string> title;
    // A real window (with `qt`), else the model alone, driven by the script.
    bool gui = false;
    vdz::qt::QtSession *qt = nullptr;
    std::shared_ptr<vdz::ui::ScriptedDriver> driver;   // the script that acts as the user, if any
    std::shared_ptr<vdz::qt::GuiScriptPlayer> player;  // with gui and a script
    std::function<void(const std::string &)> write;     // the transcript's lines
    // Told once the print dialog's window exists, before it runs.
    std::function<void(const std::shared_ptr<vdz::ui::Window> &)> opened;
};

enum class DialogOutcome {
    Printing,   // Print, and every panel let printing go on
    Stopped,    // a panel stopped it (Stop in the fax dialog)
    Cancelled,  // Cancel in the print dialog, or the dialog was closed from outside
};

// Throws vdz::ui::ScriptError when the script does not fit what is on screen or has steps
// left over.
DialogOutcome runPrintDialog(DialogRun &run);

// The name the print dialog shows for the printer: the description's model name, else the
// file's or queue's name.
std::string printerNameOf(const ppd_file_t &ppd, const std::string &fallback);

}  // namespace pdehost
