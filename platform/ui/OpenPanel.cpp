/*
 * Runs a file chooser as a modal session and takes its answer. runModal starts the session and
 * returns its code; meanwhile chooseURLs or cancel stores the result, tells the model listeners
 * and stops the session. An answer counts only while running_ is set and a session for this panel
 * has not stopped. The user actions registered at the end find the chooser through the current
 * modal session and then go through the same two methods.
 */
#include "platform/ui/OpenPanel.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/ui/Application.h"
#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"
#include "platform/ui/ModalSession.h"
#include "platform/ui/ModelEvents.h"

namespace vdz::ui {

OpenPanel::OpenPanel() { setFollowedByFrontEnds(true); }
OpenPanel::~OpenPanel() = default;

void OpenPanel::setCanChooseFiles(bool can) {
    changeValueForKey("canChooseFiles", files_, can);
}

void OpenPanel::setCanChooseDirectories(bool can) {
    changeValueForKey("canChooseDirectories", directories_, can);
}

void OpenPanel::setAllowsMultipleSelection(bool allows) {
    changeValueForKey("allowsMultipleSelection", multiple_, allows);
}

void OpenPanel::setDirectoryURL(const std::string &folder) {
    changeValueForKey("directoryURL", directory_, folder);
}

void OpenPanel::setTitle(const std::string &title) {
    changeValueForKey("title", title_, title);
}

// The panel must already be held by a shared pointer, as one from openPanel() is, or
// shared_from_this throws. The old choice is dropped first, so URLs() cannot return the paths of
// an earlier run.
int64_t OpenPanel::runModal() {
    chosen_.clear();
    auto self = std::static_pointer_cast<OpenPanel>(shared_from_this());
    auto session = std::make_shared<ModalSession>(ModalSession::Kind::OpenPanel, nullptr, nullptr, self);
    // The guard clears running_ on the way out, also when the modal run ends with an exception.
    struct Running {
        OpenPanel &panel;
        explicit Running(OpenPanel &p) : panel(p) { panel.running_ = true; }
        ~Running() { panel.running_ = false; }
    } running(*this);
    forEachModelListener([&](ModelListener &l) { l.openPanelDidShow(*this); });
    return Application::shared().runModalSession(session);
}

namespace {
// Stopped sessions are passed over, so a second answer is refused even if the first session is
// still listed.
std::shared_ptr<ModalSession> sessionOf(const OpenPanel *panel) {
    for (const auto &session : Application::shared().modalSessions())
        if (session->openPanel().get() == panel && !session->isStopped()) return session;
    return nullptr;
}

// The file chooser a step answers: the top modal run's.
std::shared_ptr<OpenPanel> showingChooser(const StepCheck &s) {
    auto session = Application::shared().currentModalSession();
    // s.fail has to leave this function, since session may be null on the next line.
    if (!session || session->kind() != ModalSession::Kind::OpenPanel) s.fail("the file chooser");
    return session->openPanel();
}
}  // namespace

// The first path that breaks a rule decides the refusal. `why` is written only on refusal and
// `chosen` only when the whole list passes: with files only and several allowed, an existing
// "a.txt" followed by a folder "docs" is refused and `chosen` stays as it was.
bool OpenPanel::acceptsURLs(const std::vector<std::string> &paths, std::string *why, std::vector<std::string> *chosen) const {
    auto refuse = [&](const std::string &reason) {
        if (why) *why = reason;
        return false;
    };
    if (!running_ || !sessionOf(this)) return refuse("the file chooser is not showing");
    if (paths.empty()) return refuse("no path given");
    if (paths.size() > 1 && !multiple_) return refuse("the chooser takes one item only");
    std::vector<std::string> found;
    namespace fs = std::filesystem;
    for (const auto &p : paths) {
        std::error_code ec;
        // Normalizing works on the text alone: "/a/b/../c" becomes "/a/c" without looking at links
        // on the disk.
        fs::path path = fs::absolute(p, ec).lexically_normal();
        if (ec || !fs::exists(path, ec)) return refuse("no such file or folder: " + p);
        bool folder = fs::is_directory(path, ec);
        if (folder && !directories_) return refuse("a folder cannot be chosen: " + p);
        if (!folder && !files_) return refuse("a file cannot be chosen: " + p);
        found.push_back(path.string());
    }
    if (chosen) *chosen = std::move(found);
    return true;
}

bool OpenPanel::chooseURLs(const std::vector<std::string> &paths, std::string *why) {
    std::vector<std::string> chosen;
    if (!acceptsURLs(paths, why, &chosen)) return false;
    // The session is there, because acceptsURLs has just found it.
    auto session = sessionOf(this);
    // The choice is stored before the session stops, so the caller of runModal finds it in URLs().
    chosen_ = std::move(chosen);
    forEachModelListener([&](ModelListener &l) { l.openPanelDidAnswer(*this, true, chosen_); });
    session->stopWithCode(ModalResponseOK);
    return true;
}

bool OpenPanel::cancel() {
    auto session = running_ ? sessionOf(this) : nullptr;
    if (!session) return false;
    // Listeners get the emptied list together with false, which tells a cancel from a choice.
    chosen_.clear();
    forEachModelListener([&](ModelListener &l) { l.openPanelDidAnswer(*this, false, chosen_); });
    session->stopWithCode(ModalResponseCancel);
    return true;
}

void OpenPanel::describeKind(ClassRegistry &r) {
    r.define<OpenPanel>(kOpenPanelClassName)
        .summary("the file chooser, answered with paths or cancelled")
        .property("canChooseFiles", &OpenPanel::canChooseFiles, &OpenPanel::setCanChooseFiles, kinds::kSelf)
        .property("canChooseDirectories", &OpenPanel::canChooseDirectories, &OpenPanel::setCanChooseDirectories, kinds::kSelf)
        .property("allowsMultipleSelection", &OpenPanel::allowsMultipleSelection, &OpenPanel::setAllowsMultipleSelection,
                  kinds::kSelf)
        .property("directoryURL", &OpenPanel::directoryURL, &OpenPanel::setDirectoryURL, kinds::kSelf)
        .userAction({.verb = "chooseFiles",
                     .subject = StepArg::Paths,
                     .resolve =
                         [](const StepCheck &s, UserAct &a) {
                             a.chooser = showingChooser(s);
                             for (const auto &p : s.subject()) a.paths.push_back(p.get<std::string>());
                             std::string why;
                             // The check is made here because perform ignores the result of
                             // chooseURLs; a refused list would otherwise pass without its reason.
                             if (!a.chooser->acceptsURLs(a.paths, &why)) s.fail("paths the file chooser takes", why);
                         },
                     .perform = [](const UserAct &a) { a.chooser->chooseURLs(a.paths); }})
        .userAction({.verb = "cancelFiles",
                     .subject = StepArg::True,
                     .resolve = [](const StepCheck &s, UserAct &a) { a.chooser = showingChooser(s); },
                     .perform = [](const UserAct &a) { a.chooser->cancel(); }});
}

}  // namespace vdz::ui
