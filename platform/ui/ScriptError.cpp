/*
 * Passes the message of a script failure on to std::runtime_error.
 */
#include "platform/ui/ScriptError.h"

namespace vdz::ui {

ScriptError::ScriptError(const std::string &what) : std::runtime_error(what) {}
ScriptError::~ScriptError() = default;

}  // namespace vdz::ui
