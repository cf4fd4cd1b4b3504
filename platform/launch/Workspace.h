#pragma once
// Launching an application by its identifier, as the workspace of the platform the plug-in was
// written for does. On Linux an application's identifier names its desktop entry: the
// identifier "org.example.Editor" is the desktop-file id "org.example.Editor.desktop", looked
// up in the XDG application folders (DesktopEntry.h).
#include <string>

namespace vdz::launch {

// The desktop-file id of an application identifier: the identifier with ".desktop" added
// unless it ends so already.
std::string desktopIdForIdentifier(const std::string &identifier);

// Starts the application and answers whether the launch started; it runs asynchronously, the
// call never waits for the application (the workspace's default launch). The desktop entry
// must be of Type Application, not Hidden, its TryExec program (when named) must exist, and
// its Exec key must follow the quoting rules; its program is started without a shell, in the
// entry's Path folder when it names one. An empty identifier, one with a path separator, or
// one without such an entry answers false.
//
// Every call emits the event "launch" with "<identifier>: started" or
// "<identifier>: not started".
bool launchAppWithBundleIdentifier(const std::string &identifier, std::string *error = nullptr);

}  // namespace vdz::launch
