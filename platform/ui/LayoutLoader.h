#pragma once
// Loads a layout of a bundle (Contents/Resources/Layouts/<name>.json; format in LAYOUTS.md):
// makes its windows, views, controllers and lists by class name, sets each object's layout
// attributes as its class registered them (ClassBuilder::layoutText and the others, children
// through the container's hooks), connects outlets, actions, delegates and bindings by name
// through the class registry, sets the owner's outlets, then tells every loaded object
// awakeFromNib. A load that fails (missing file, unknown class, attribute, outlet, action,
// key or id) answers a result that holds the log line, logs that one line naming the layout
// and the failing name, and leaves the owner untouched.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Object.h"

namespace vdz::bundle {
class Bundle;
}

namespace vdz::ui {

class LayoutLoader {
public:
    // Whether a load succeeded; after a failure, the line it logged:
    //   Layout "FaxSetting" did not load: unknown class "Nope"
    class Result {
    public:
        Result() = default;
        static Result failure(std::string line) {
            Result r;
            r.error_ = std::move(line);
            return r;
        }
        bool ok() const { return error_.empty(); }
        explicit operator bool() const { return ok(); }
        // Empty after success.
        const std::string &error() const { return error_; }

    private:
        std::string error_;
    };

    // The owner may be any registered class (an Object or not) or null. The loaded objects
    // live as long as something holds them: the owner's outlets, the objects that hold each
    // other, the shown windows, and `topLevelObjects` when given.
    template <class Owner>
    static Result loadLayoutNamed_owner(const vdz::bundle::Bundle &bundle, const std::string &name,
                                      const std::shared_ptr<Owner> &owner,
                                      std::vector<std::shared_ptr<Object>> *topLevelObjects = nullptr) {
        return load(bundle, name, Instance::of(owner), topLevelObjects);
    }
    static Result load(const vdz::bundle::Bundle &bundle, const std::string &name, const Instance &owner,
                     std::vector<std::shared_ptr<Object>> *topLevelObjects = nullptr);
    // The same from layout text; `name` names it in the log line.
    static Result loadFromText(const std::string &text, const std::string &name, const Instance &owner,
                             std::vector<std::shared_ptr<Object>> *topLevelObjects = nullptr);
};

}  // namespace vdz::ui
