#pragma once
// A user's script played on the real widgets. The scripted driver reads and checks every step
// against the model, exactly as headless; only the actuator differs: each checked step is done
// with Qt input events (mouse clicks, key presses) on the widget of the control, by the Qt
// adapter of its kind, so the model hears of it exactly as it hears of a person.
#include <memory>
#include <optional>

#include "platform/ui/EventSource.h"

namespace vdz::ui {
class ScriptedDriver;
}

namespace vdz::qt {

class QtFrontEnd;

class GuiScriptPlayer : public vdz::ui::EventSource {
public:
    // The driver holds the script and the host's verbs; the player makes it act on the widgets.
    GuiScriptPlayer(std::shared_ptr<vdz::ui::ScriptedDriver> driver, QtFrontEnd &frontEnd);
    ~GuiScriptPlayer() override;

    void waitForNextEvent(std::optional<vdz::ui::RunLoop::Clock::time_point> deadline) override;

    const std::shared_ptr<vdz::ui::ScriptedDriver> &driver() const { return driver_; }

private:
    std::shared_ptr<vdz::ui::ScriptedDriver> driver_;
    QtFrontEnd &frontEnd_;
};

}  // namespace vdz::qt
