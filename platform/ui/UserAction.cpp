/*
 * Checks the JSON arguments of user action steps against their declared kinds and words each kind
 * for messages. The two switches go together: a rule changed in one needs its wording changed in
 * the other.
 */
#include "platform/ui/UserAction.h"

#include <nlohmann/json.hpp>

namespace vdz::ui {

bool stepArgFits(const nlohmann::json &j, StepArg arg) {
    switch (arg) {
    case StepArg::Text: return j.is_string();
    case StepArg::Bool: return j.is_boolean();
    // The type is tested first because get throws on a value that is not a number.
    case StepArg::Number: return j.is_number() && j.get<double>() >= 0;
    // Negative integers fit, but 2.0 does not, as JSON parsing makes it a float.
    case StepArg::Integer: return j.is_number_integer();
    case StepArg::True: return j.is_boolean() && j.get<bool>();
    case StepArg::Indexes:
        if (!j.is_array()) return false;
        // An empty list fits.
        for (const auto &e : j)
            if (!e.is_number_integer() || e.get<int64_t>() < 0) return false;
        return true;
    case StepArg::Paths:
        if (!j.is_array()) return false;
        for (const auto &e : j)
            if (!e.is_string()) return false;
        return true;
    }
    return false;
}

const char *describeStepArg(StepArg arg) {
    switch (arg) {
    case StepArg::Text: return "a text";
    case StepArg::Bool: return "true or false";
    case StepArg::Number: return "a number of seconds, 0 or more";
    case StepArg::Integer: return "an integer";
    case StepArg::True: return "true";
    case StepArg::Indexes: return "a list of row indexes (0 or more)";
    case StepArg::Paths: return "a list of paths";
    }
    return "?";
}

}  // namespace vdz::ui
