#pragma once
// Inside the toolkit: telling the front ends what happened.
#include <string>
#include <vector>

#include "platform/ui/ModelListener.h"

namespace vdz::ui {

std::vector<ModelListener *> &modelListeners();
void notifyFrontEndsOfChange(Object &object, const std::string &key);

// Calls f for every listener, on a copy of the list (a listener may remove itself).
template <class F>
void forEachModelListener(F &&f) {
    auto copy = modelListeners();
    for (ModelListener *l : copy) f(*l);
}

}  // namespace vdz::ui
