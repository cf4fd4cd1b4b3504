#pragma once
// Loads a layout of a bundle (Contents/Resources/Layouts/<name>.json; format in LAYOUTS.md):
// makes its windows, views, controllers and lists by class name, connects outlets, actions,
// delegates, formatters and bindings by name through the class registry, sets the owner's
// outlets, then tells every loaded object awakeFromNib. A load that fails (missing file,
// unknown class, outlet, action, key or id) answers false, logs one line naming the layout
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
    // The owner may be any registered class (an Object or not) or null. The loaded objects
    // live as long as something holds them: the owner's outlets, the objects that hold each
    // other, the shown windows, and `topLevelObjects` when given.
    template <class Owner>
    static bool loadLayoutNamed_owner(const vdz::bundle::Bundle &bundle, const std::string &name,
                                      const std::shared_ptr<Owner> &owner,
                                      std::vector<std::shared_ptr<Object>> *topLevelObjects = nullptr) {
        return load(bundle, name, Instance::of(owner), topLevelObjects);
    }
    static bool load(const vdz::bundle::Bundle &bundle, const std::string &name, const Instance &owner,
                     std::vector<std::shared_ptr<Object>> *topLevelObjects = nullptr);
    // The same from layout text; `name` names it in the log line.
    static bool loadFromText(const std::string &text, const std::string &name, const Instance &owner,
                             std::vector<std::shared_ptr<Object>> *topLevelObjects = nullptr);
    // Why the last load on this thread failed (the text of the log line), empty after success.
    static const std::string &lastError();
};

}  // namespace vdz::ui
