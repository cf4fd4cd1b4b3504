#pragma once
// What a person can do to a control kind, as a script step says it and as a front end carries
// it out. A kind registers its user actions with its other attributes (ClassBuilder::
// userAction); the scripted driver finds a step's verb among them, checks the step against the
// verb's arguments and against the model (the control shown, enabled and of the kind, the item
// there and enabled, the row in range, ...) and hands the resolved act to an actuator. The
// model's own actuator calls the control's user entry point (`userEdit`, `userSelectRows`, ...);
// a front end's actuator does what a person does to its widget, so both fail alike and reach
// the model through the same entry points.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vdz::ui {

class Alert;
class ClassInfo;
class OpenPanel;
class StepCheck;
class View;

// What the verb key or an argument of a step holds.
enum class StepArg { Text, Bool, Number, Integer, Indexes, Paths, True };

bool stepArgFits(const nlohmann::json &value, StepArg arg);
const char *describeStepArg(StepArg arg);

// One step resolved against the model: the verb, what it acts on and its arguments in the
// control's terms. Only the fields the verb uses are set.
struct UserAct {
    std::string verb;
    std::shared_ptr<View> control;      // a control verb's control, shown and enabled
    std::shared_ptr<Alert> alert;       // "answer"
    std::shared_ptr<OpenPanel> chooser; // "chooseFiles", "cancelFiles"
    std::string text;                   // what is typed
    bool on = false;                    // "check"
    int64_t index = -1;                 // an item, a tab, a row (-1: the header), an alert button, a column
    std::vector<size_t> rows;           // "rows"
    int hours = 0, minutes = 0;         // "time"
    std::vector<std::string> paths;     // "chooseFiles"
    double seconds = 0;                 // "wait"
    // The step being carried out, for an actuator's own failure in the script's words.
    const StepCheck *check = nullptr;
};

// Carries out resolved acts. Throws ScriptError (through `fail`) when the front end finds it
// cannot do what the model allowed.
class ScriptActuator {
public:
    virtual ~ScriptActuator() = default;
    virtual void perform(const UserAct &act) = 0;
};

// The check of one step while it is resolved: the step's arguments and its failure, said in
// the script's words ("step 3 {...}: expected ...; showing ...").
class StepCheck {
public:
    virtual ~StepCheck() = default;
    virtual const nlohmann::json &operator[](const char *key) const = 0;
    // What the verb key holds.
    virtual const nlohmann::json &subject() const = 0;
    [[noreturn]] virtual void fail(const std::string &expected, const std::string &detail = {}) const = 0;
};

struct UserAction {
    std::string verb{};
    StepArg subject = StepArg::Text;                      // what the verb key holds
    std::vector<std::pair<std::string, StepArg>> args{};  // the arguments beside it, all required
    // For a control verb: what the step takes the control for ("a button"); the verb key holds
    // its id. Empty for a verb on the alert, the file chooser or the run itself.
    std::string noun{};
    // Checks the step against the model and fills the act (its control already found when the
    // verb is a control's); fails through the check.
    std::function<void(const StepCheck &check, UserAct &act)> resolve{};
    // The model's own entry point: what the headless actuator does.
    std::function<void(const UserAct &act)> perform{};
    // The kind that offers the verb.
    const ClassInfo *kind = nullptr;
};

}  // namespace vdz::ui
