#pragma once
// The front end as the modal runs see it: the source of the user's next action.
#include <optional>

#include "platform/ui/RunLoop.h"

namespace vdz::ui {

class EventSource {
public:
    virtual ~EventSource() = default;
    // Called on the main thread inside a modal run when no posted work and no timer is due.
    // Delivers at most one user action (through the model's user entry points), or waits
    // until `deadline` or until work is posted. May throw to end the program's runs (the
    // scripted driver throws ScriptError).
    virtual void waitForNextEvent(std::optional<RunLoop::Clock::time_point> deadline) = 0;
};

}  // namespace vdz::ui
