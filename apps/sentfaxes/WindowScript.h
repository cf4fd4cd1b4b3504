#pragma once
// Plays a script of a user's steps on the Sent Faxes window, headless or on screen, as the
// tests and a user's automation drive it:
//
//   {"steps": [{"set": "password", "text": "1234"}, {"click": "load"},
//              {"check": "onlyFailed", "on": true}, {"select": "jobs", "row": 0},
//              {"rows": "recipients", "indexes": [1]}, {"click": "sendAgain"},
//              {"expect": "message", "contains": "Sending again"}, {"expect": "jobs", "count": 0}]}
//
// Controls are named by their object names. Each step's outcome is written to `transcript`.
#include <functional>
#include <string>

namespace vdz::sentfaxes {

class SentFaxesWindow;

// False with `why` (the step's number and what did not fit) at the first step that cannot be
// played or whose expectation is not met.
bool playWindowScript(SentFaxesWindow &window, const std::string &scriptText,
                      const std::function<void(const std::string &)> &transcript, std::string *why);

}  // namespace vdz::sentfaxes
