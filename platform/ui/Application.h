#pragma once
// The application: modal runs (nested runs of the main run loop), the shown windows, the
// installed front end, and target/action.
//
// Ownership: the application (one per process, never destroyed) holds the shown windows, the
// running modal sessions and the installed front end. Everything here runs on the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ClassRegistry.h"
#include "platform/ui/EventSource.h"
#include "platform/ui/ModalSession.h"

namespace vdz::ui {

class Window;
class Object;

class Application {
public:
    static Application &shared();

    // Shows the window and runs it modally until stopModal (or stopModalWithCode) is called
    // inside the run; answers the code. Runs nest: the innermost one is the current one.
    int64_t runModalForWindow(const std::shared_ptr<Window> &window);
    // Stops the current modal run once the work in progress returns.
    void stopModal();
    void stopModalWithCode(int64_t code);
    void abortModal();
    // Runs a modal session of any kind (alerts and the file chooser use it).
    int64_t runModalSession(const std::shared_ptr<ModalSession> &session);

    // The current (innermost) modal run, and its window when it is a window's.
    std::shared_ptr<ModalSession> currentModalSession() const;
    std::shared_ptr<Window> modalWindow() const;
    const std::vector<std::shared_ptr<ModalSession>> &modalSessions() const { return sessions_; }

    // The shown windows, in the order they were shown.
    const std::vector<std::shared_ptr<Window>> &windows() const { return windows_; }

    // The front end the modal runs ask for the user's next action; none: the runs only wait
    // for posted work and timers.
    void setEventSource(std::shared_ptr<EventSource> source) { source_ = std::move(source); }
    const std::shared_ptr<EventSource> &eventSource() const { return source_; }

    // Sends the action to the target with the sender; false when the target is gone or does
    // not answer the action.
    bool sendAction_to_from(const std::string &action, const Instance &target, const std::shared_ptr<Object> &sender);

private:
    friend class Window;
    Application();
    void windowShown(const std::shared_ptr<Window> &window);
    void windowHidden(Window &window);
    std::vector<std::shared_ptr<ModalSession>> sessions_;
    std::vector<std::shared_ptr<Window>> windows_;
    std::shared_ptr<EventSource> source_;
};

}  // namespace vdz::ui
