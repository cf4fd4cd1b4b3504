#pragma once
// A script step that does not fit what is on screen, or a script that ends too early. The
// host ends with exit status 2 when it catches one.
#include <stdexcept>
#include <string>

namespace vdz::ui {

class ScriptError : public std::runtime_error {
public:
    explicit ScriptError(const std::string &what);
    ~ScriptError() override;
};

}  // namespace vdz::ui
