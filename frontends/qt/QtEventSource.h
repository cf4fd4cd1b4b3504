#pragma once
// The modal runs of the model wait inside Qt's event loop: every wait is a nested Qt event
// loop that delivers the user's input (which reaches the model through its user entry points)
// and returns when work is posted to the model's run loop or a model timer is due.
#include <optional>

#include "platform/ui/EventSource.h"

namespace vdz::qt {

class QtEventSource : public vdz::ui::EventSource {
public:
    // A QApplication must exist. Installs the run loop's wake-up handler while it lives.
    QtEventSource();
    ~QtEventSource() override;
    QtEventSource(const QtEventSource &) = delete;
    QtEventSource &operator=(const QtEventSource &) = delete;

    void waitForNextEvent(std::optional<vdz::ui::RunLoop::Clock::time_point> deadline) override;
};

}  // namespace vdz::qt
