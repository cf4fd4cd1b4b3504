#pragma once
// What a program needs to show the toolkit model in real windows, without including Qt: the
// Qt application, the renderer, and the source of the user's input (a person, or a script
// played on the widgets).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QTranslator;

namespace vdz::ui {
class EventSource;
class ScriptedDriver;
class Window;
}  // namespace vdz::ui

namespace vdz::qt {

class QtFrontEnd;
class GuiScriptPlayer;

class QtSession {
public:
    // Whether there is a screen for windows: an X or Wayland display, or a Qt platform that
    // the environment names (QT_QPA_PLATFORM, e.g. offscreen for tests).
    static bool displayPresent();
    // Whether a person can see that screen (not Qt's offscreen platform).
    static bool displayVisible();

    // Qt's own words (the file dialog's buttons and labels, a field's context menu) in the
    // language the windows' texts take (userLanguageIsGerman): installs Qt's German
    // translation on the running application and gives it, owned by the application; nothing
    // for English or when the translation is not there.
    static QTranslator *installQtTranslation();

    explicit QtSession(const std::string &programName);
    ~QtSession();
    QtSession(const QtSession &) = delete;
    QtSession &operator=(const QtSession &) = delete;

    QtFrontEnd &frontEnd();
    void setScreenshotDir(const std::filesystem::path &dir);
    // A person at the keyboard and mouse.
    std::shared_ptr<vdz::ui::EventSource> person();
    // The driver's script played on the widgets: the driver checks each step, the player's
    // actuator does it with Qt input.
    std::shared_ptr<GuiScriptPlayer> playerFor(std::shared_ptr<vdz::ui::ScriptedDriver> driver);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vdz::qt
