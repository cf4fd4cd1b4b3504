/*
 * Builds a timer by storing its settings; constructing one schedules nothing by itself.
 */
#include "platform/ui/Timer.h"

namespace vdz::ui {

Timer::Timer(Clock::time_point fireDate, Clock::duration interval, bool repeats, std::function<void(Timer &)> fire)
    : fireDate_(fireDate), interval_(interval), repeats_(repeats), fire_(std::move(fire)) {}

}  // namespace vdz::ui
