#pragma once
// What the system shows a person outside windows (a help page, an application launched), as
// events a front end or the host's transcript can follow. One line each: the kind ("help",
// "launch", ...) and its detail.
#include <functional>
#include <string>

namespace vdz::system {

using EventListener = std::function<void(const std::string &kind, const std::string &detail)>;

// Listeners are called on the thread that emits, in the order they were added.
int addEventListener(EventListener listener);
void removeEventListener(int token);
void emitEvent(const std::string &kind, const std::string &detail);

}  // namespace vdz::system
