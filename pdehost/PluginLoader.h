#pragma once
#include <memory>
#include <string>

#include "platform/bundle/Bundle.h"
#include "platform/host/PDEPlugin.h"

namespace pdehost {

// Loads the bundle's shared object and makes its principal object. The library stays loaded
// for the life of the process: objects it made may live until exit.
std::unique_ptr<vdz::host::PDEPlugin> loadPlugin(const vdz::bundle::Bundle &bundle, std::string *error);

}  // namespace pdehost
