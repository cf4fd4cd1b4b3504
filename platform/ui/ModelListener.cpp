/*
 * Keeps the process-wide list of front-end listeners and passes each key change to them in turn.
 */
#include "platform/ui/ModelEvents.h"

#include <algorithm>

namespace vdz::ui {

class Object;

std::vector<ModelListener *> &modelListeners() {
    static std::vector<ModelListener *> listeners;
    return listeners;
}

void addModelListener(ModelListener *listener) {
    if (listener) modelListeners().push_back(listener);
}

// Removes every entry of the listener, even if it was added twice; an unknown one changes nothing.
void removeModelListener(ModelListener *listener) {
    auto &l = modelListeners();
    l.erase(std::remove(l.begin(), l.end(), listener), l.end());
}

void notifyFrontEndsOfChange(Object &object, const std::string &key) {
    auto &l = modelListeners();
    if (l.empty()) return;
    // Copied so that callbacks may change the list.
    auto copy = l;
    for (ModelListener *listener : copy) listener->objectDidChangeValueForKey(object, key);
}

}  // namespace vdz::ui
