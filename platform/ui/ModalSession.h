/*
 * Holds the state of one modal run: what is being run, and whether and with which code it was
 * stopped. It only records; stopping sets a flag and a number, and whoever runs the session has to
 * read them.
 */
#pragma once
// One modal run: of a window, an alert or the file chooser.
#include <cstdint>
#include <memory>

namespace vdz::ui {

class Window;
class Alert;
class OpenPanel;

constexpr int64_t ModalResponseStop = -1000;
constexpr int64_t ModalResponseAbort = -1001;

class ModalSession {
public:
    enum class Kind { Window, Alert, OpenPanel };
    ModalSession(Kind kind, std::shared_ptr<Window> window, std::shared_ptr<Alert> alert,
                 std::shared_ptr<OpenPanel> openPanel)
        : kind_(kind), window_(std::move(window)), alert_(std::move(alert)), openPanel_(std::move(openPanel)) {}

    Kind kind() const { return kind_; }
    const std::shared_ptr<Window> &window() const { return window_; }
    const std::shared_ptr<Alert> &alert() const { return alert_; }
    const std::shared_ptr<OpenPanel> &openPanel() const { return openPanel_; }
    bool isStopped() const { return stopped_; }
    int64_t response() const { return response_; }
    // Callable again: the last code wins, and the session stays stopped.
    void stopWithCode(int64_t code) {
        stopped_ = true;
        response_ = code;
    }

private:
    Kind kind_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<Alert> alert_;
    std::shared_ptr<OpenPanel> openPanel_;
    bool stopped_ = false;
    // Equal to a real stop code even before any stop, so check isStopped() first.
    int64_t response_ = ModalResponseStop;
};

}  // namespace vdz::ui
