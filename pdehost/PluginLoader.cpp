/*
 * Finds a plug-in's principal class and executable in its bundle, loads the executable and calls
 * the entry function whose symbol is derived from the class name. Each step that fails returns
 * null with a message of its own in error.
 */
#include "pdehost/PluginLoader.h"

#include <dlfcn.h>

#include "platform/plist/Plist.h"

namespace pdehost {

std::unique_ptr<vdz::host::PDEPlugin> loadPlugin(const vdz::bundle::Bundle &bundle, std::string *error) {
    auto principal = vdz::plist::stringValue(bundle.objectForInfoDictionaryKey("NSPrincipalClass"));
    if (!principal || principal->empty()) {
        *error = "the information list names no principal class (NSPrincipalClass)";
        return nullptr;
    }
    auto executable = bundle.executablePath();
    if (!executable) {
        *error = "the information list names no executable (CFBundleExecutable)";
        return nullptr;
    }
    // RTLD_NOW makes a plug-in with unresolved functions fail here, with a message, and not at
    // their first call; RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded later.
    void *library = dlopen(executable->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = dlerror();
        *error = "cannot load " + executable->string() + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    std::string symbol = vdz::host::entrySymbolForClass(*principal);
    auto create = reinterpret_cast<vdz::host::PDEPluginCreateFunction>(dlsym(library, symbol.c_str()));
    if (!create) {
        *error = "no entry symbol " + symbol + " in " + executable->string();
        return nullptr;
    }
    std::unique_ptr<vdz::host::PDEPlugin> plugin(create());
    if (!plugin) *error = "the entry " + symbol + " made no object";
    return plugin;
}

}  // namespace pdehost
