#pragma once
// A user's script played on the real widgets: each step finds the widget whose object name is
// the control's layout id in the window on top and acts on it with Qt input events (mouse
// clicks, key presses), so the model hears of it exactly as it hears of a person. The script
// is checked by the scripted driver first; its verbs and their arguments are the same.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ui/EventSource.h"

class QWidget;

namespace vdz::ui {
class Window;
}

namespace vdz::qt {

class QtFrontEnd;

class GuiScriptPlayer : public vdz::ui::EventSource {
public:
    // `steps` is a script's list of steps, already checked by the scripted driver with the
    // host's verbs ("print", "cancel") and found to fit.
    GuiScriptPlayer(nlohmann::json steps, QtFrontEnd &frontEnd);
    ~GuiScriptPlayer() override;

    // The host's print dialog and the ids of its Print and Cancel buttons, which the host's
    // verbs and the end of the script press.
    void setPrintDialog(const std::shared_ptr<vdz::ui::Window> &window, std::string printId, std::string cancelId);

    void waitForNextEvent(std::optional<vdz::ui::RunLoop::Clock::time_point> deadline) override;

    bool finished() const { return next_ >= steps_.size(); }
    size_t stepCount() const { return steps_.size(); }
    size_t stepsTaken() const { return next_; }

private:
    void runStep(size_t index);
    [[noreturn]] void fail(size_t index, const std::string &expected, const std::string &detail = {}) const;
    // The shown, enabled control's widget in the window on top.
    QWidget *control(size_t index, const std::string &id, const char *kind) const;
    void pressInPrintDialog(size_t index, const std::string &id, const std::string &verb);

    nlohmann::json steps_;
    QtFrontEnd &frontEnd_;
    size_t next_ = 0;
    std::weak_ptr<vdz::ui::Window> printDialog_;
    std::string printId_, cancelId_;
    bool endHandled_ = false;
};

}  // namespace vdz::qt
