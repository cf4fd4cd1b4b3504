#include "platform/ui/OpenPanel.h"

#include <filesystem>

#include "platform/ui/Application.h"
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

int64_t OpenPanel::runModal() {
    chosen_.clear();
    auto self = std::static_pointer_cast<OpenPanel>(shared_from_this());
    auto session = std::make_shared<ModalSession>(ModalSession::Kind::OpenPanel, nullptr, nullptr, self);
    struct Running {
        OpenPanel &panel;
        explicit Running(OpenPanel &p) : panel(p) { panel.running_ = true; }
        ~Running() { panel.running_ = false; }
    } running(*this);
    forEachModelListener([&](ModelListener &l) { l.openPanelDidShow(*this); });
    return Application::shared().runModalSession(session);
}

namespace {
std::shared_ptr<ModalSession> sessionOf(const OpenPanel *panel) {
    for (const auto &session : Application::shared().modalSessions())
        if (session->openPanel().get() == panel && !session->isStopped()) return session;
    return nullptr;
}
}  // namespace

bool OpenPanel::chooseURLs(const std::vector<std::string> &paths, std::string *why) {
    auto refuse = [&](const std::string &reason) {
        if (why) *why = reason;
        return false;
    };
    if (!running_) return refuse("the file chooser is not showing");
    auto session = sessionOf(this);
    if (!session) return refuse("the file chooser is not showing");
    if (paths.empty()) return refuse("no path given");
    if (paths.size() > 1 && !multiple_) return refuse("the chooser takes one item only");
    std::vector<std::string> chosen;
    namespace fs = std::filesystem;
    for (const auto &p : paths) {
        std::error_code ec;
        fs::path path = fs::absolute(p, ec).lexically_normal();
        if (ec || !fs::exists(path, ec)) return refuse("no such file or folder: " + p);
        bool folder = fs::is_directory(path, ec);
        if (folder && !directories_) return refuse("a folder cannot be chosen: " + p);
        if (!folder && !files_) return refuse("a file cannot be chosen: " + p);
        chosen.push_back(path.string());
    }
    chosen_ = std::move(chosen);
    forEachModelListener([&](ModelListener &l) { l.openPanelDidAnswer(*this, true, chosen_); });
    session->stopWithCode(ModalResponseOK);
    return true;
}

bool OpenPanel::cancel() {
    auto session = running_ ? sessionOf(this) : nullptr;
    if (!session) return false;
    chosen_.clear();
    forEachModelListener([&](ModelListener &l) { l.openPanelDidAnswer(*this, false, chosen_); });
    session->stopWithCode(ModalResponseCancel);
    return true;
}

}  // namespace vdz::ui
