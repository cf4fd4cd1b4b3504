/*
 * Runs modal sessions as nested loops over the main run loop and keeps the lists of running
 * sessions and shown windows. A run pushes its session, works through due work and events until
 * the session is stopped, then removes it and returns its response. Stopping only marks the
 * innermost unstopped session; its loop notices once control comes back.
 */
#include "platform/ui/Application.h"

#include <algorithm>

#include "platform/system/System.h"
#include "platform/ui/ModelEvents.h"
#include "platform/ui/Object.h"
#include "platform/ui/Window.h"

namespace vdz::ui {

Application::Application() = default;

Application &Application::shared() {
    // Never deleted, so destructors of other static objects can still use it at exit.
    static Application *app = new Application();
    return *app;
}

int64_t Application::runModalForWindow(const std::shared_ptr<Window> &window) {
    if (!window) return ModalResponseAbort;
    window->makeKeyAndOrderFront();
    return runModalSession(std::make_shared<ModalSession>(ModalSession::Kind::Window, window, nullptr, nullptr));
}

int64_t Application::runModalSession(const std::shared_ptr<ModalSession> &session) {
    sessions_.push_back(session);
    forEachModelListener([&](ModelListener &l) { l.modalSessionDidBegin(*session); });
    // The run ends here also when a front end throws out of it.
    struct Ending {
        Application &app;
        const std::shared_ptr<ModalSession> &session;
        ~Ending() {
            auto &s = app.sessions_;
            // Removed before the listeners are told, so they already see the enclosing run as the
            // current one.
            s.erase(std::remove(s.begin(), s.end(), session), s.end());
            forEachModelListener([&](ModelListener &l) { l.modalSessionDidEnd(*session); });
        }
    } ending{*this, session};
    RunLoop &loop = RunLoop::main();
    while (!session->isStopped()) {
        bool ran = loop.runDue();
        // Checked again before waiting, or a run stopped by the work just done would sleep until
        // the next event.
        if (session->isStopped()) break;
        // Work that ran may have posted more, so look again before sleeping.
        if (ran) continue;
        auto next = loop.nextTimerDate();
        // The local copy keeps the front end alive if it is replaced during the wait.
        if (auto source = source_) source->waitForNextEvent(next);
        else loop.waitForWork(next);
    }
    return session->response();
}

void Application::stopModal() { stopModalWithCode(ModalResponseStop); }

void Application::stopModalWithCode(int64_t code) {
    // Two calls in a row from an inner run stop the inner session, then the outer one, because the
    // first is still listed but skipped as stopped.
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
        if (!(*it)->isStopped()) {
            (*it)->stopWithCode(code);
            return;
        }
    }
}

void Application::abortModal() { stopModalWithCode(ModalResponseAbort); }

std::shared_ptr<ModalSession> Application::currentModalSession() const {
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it)
        if (!(*it)->isStopped()) return *it;
    return nullptr;
}

std::shared_ptr<Window> Application::modalWindow() const {
    auto s = currentModalSession();
    // Null while an alert runs on top of a modal window.
    return s && s->kind() == ModalSession::Kind::Window ? s->window() : nullptr;
}

bool Application::sendAction_to_from(const std::string &action, const Instance &target, const std::shared_ptr<Object> &sender) {
    if (action.empty() || !target) return false;
    if (target.performAction(action, sender)) return true;
    vdz::system::log("The action " + action + " is not understood by " +
                     (target.classInfo() ? target.classInfo()->name() : std::string("an unregistered class")));
    return false;
}

void Application::windowShown(const std::shared_ptr<Window> &window) {
    // A window shown again keeps its place in the list, but listeners are told each time.
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
    forEachModelListener([&](ModelListener &l) { l.windowDidOpen(*window); });
}

void Application::windowHidden(Window &window) {
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto &w) { return w.get() == &window; });
    // The list may hold the last reference; this one keeps the window alive until the listeners
    // have been told.
    std::shared_ptr<Window> keep;
    if (it != windows_.end()) {
        keep = *it;
        windows_.erase(it);
    }
    forEachModelListener([&](ModelListener &l) { l.windowDidClose(window); });
}

}  // namespace vdz::ui
