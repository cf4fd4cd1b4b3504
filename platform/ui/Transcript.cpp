/*
 * Records what the program shows as lines of text. Model callbacks, system events and captured log
 * lines are each formatted here and all end in write, which stores the line and passes it to the
 * sink under one mutex. Listeners are registered in the constructor and removed in the destructor.
 */
#include "platform/ui/Transcript.h"

#include "platform/system/Events.h"
#include "platform/ui/Alert.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/TextRenderer.h"
#include "platform/ui/Window.h"

namespace vdz::ui {

// log_ is the last member, so it is built after the mutex and the list its callback uses, and
// destroyed before them.
Transcript::Transcript(Sink sink, bool tree)
    : sink_(std::move(sink)), tree_(tree), log_([this](const std::string &line) { write("log " + line); }) {
    addModelListener(this);
    eventToken_ = vdz::system::addEventListener(
        [this](const std::string &kind, const std::string &detail) { write(detail.empty() ? kind : kind + " " + detail); });
}

Transcript::~Transcript() {
    vdz::system::removeEventListener(eventToken_);
    removeModelListener(this);
}

// Returns a copy made under the lock, so the caller can walk it while other threads write.
std::vector<std::string> Transcript::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void Transcript::write(const std::string &line) {
    // The lock is held through the sink call, so the sink gets lines in stored order. The sink
    // must not call write or lines itself, since the mutex is not recursive.
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    if (sink_) sink_(line);
}

void Transcript::windowDidOpen(Window &window) {
    write("window opened " + TextRenderer::quote(window.title()));
    if (tree_)
        for (const auto &line : TextRenderer::renderWindow(window, 2)) write(line);
}

void Transcript::windowDidClose(Window &window) { write("window closed " + TextRenderer::quote(window.title())); }

void Transcript::alertDidShow(Alert &alert) {
    // An empty informative text still prints as "", which keeps the positions fixed.
    std::string line = "alert " + TextRenderer::quote(alert.messageText()) + " " +
                       TextRenderer::quote(alert.informativeText()) + " buttons";
    for (const auto &b : alert.buttonTitles()) line += " " + TextRenderer::quote(b);
    write(line);
}

void Transcript::alertDidAnswer(Alert &alert, const std::string &button) {
    write("answer " + TextRenderer::quote(alert.messageText()) + " " + TextRenderer::quote(button));
}

void Transcript::openPanelDidShow(OpenPanel &panel) {
    // A folders-only panel that takes several and starts in /tmp gives: files chooser folders,
    // several, start "/tmp"
    std::string what = panel.canChooseFiles() && panel.canChooseDirectories() ? "files and folders"
                       : panel.canChooseDirectories()                         ? "folders"
                                                                              : "files";
    std::string line = "files chooser " + what + ", " + (panel.allowsMultipleSelection() ? "several" : "one");
    if (!panel.directoryURL().empty()) line += ", start " + TextRenderer::quote(panel.directoryURL());
    write(line);
}

void Transcript::openPanelDidAnswer(OpenPanel &, bool chose, const std::vector<std::string> &paths) {
    // The paths are ignored when the user cancelled.
    if (!chose) {
        write("files cancelled");
        return;
    }
    std::string line = "files chose";
    for (const auto &p : paths) line += " " + TextRenderer::quote(p);
    write(line);
}

}  // namespace vdz::ui
