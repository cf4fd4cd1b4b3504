/*
 * Starts Qt for a program and holds the application, the event source and the renderer in one
 * State. The constructor makes them in order of dependency and the destructor takes them down in
 * reverse; in between, the accessors hand out the renderer and shares of the event source. The
 * display checks read only environment variables, so they can be asked before a session exists.
 */
#include "frontends/qt/QtSession.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/bundle/UserLanguage.h"
#include "frontends/qt/GuiScriptPlayer.h"
#include "frontends/qt/QtEventSource.h"
#include "frontends/qt/QtFrontEnd.h"
#include "frontends/qt/RefusalHint.h"

namespace vdz::qt {

namespace {
// Qt's notes about the platform ("does not support raise()", a missing runtime folder) say
// nothing to a user of the print dialog; its errors still go to standard error.
void quietMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) return;
    qt_message_output(type, context, message);
}

bool set(const char *name) {
    const char *v = std::getenv(name);
    return v && *v;
}
}  // namespace

bool QtSession::displayPresent() { return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM"); }

bool QtSession::displayVisible() {
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    // Only the start of the name is compared, so options after it do not matter. This comes before
    // the display variables: with offscreen and DISPLAY both set, a display is present but not
    // visible.
    if (platform && std::string(platform).rfind("offscreen", 0) == 0) return false;
    if (platform && std::string(platform).rfind("minimal", 0) == 0) return false;
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || (platform && *platform);
}

struct QtSession::State {
    // QApplication keeps references to argc and argv, so both must live as long as it does;
    // argv[0] points into name, which must not change afterwards.
    int argc = 1;
    std::string name;
    char *argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app;
    // Installed for the whole session: posted work must wake whatever Qt loop is waiting.
    std::shared_ptr<QtEventSource> events;
    std::unique_ptr<QtFrontEnd> frontEnd;
};

QTranslator *QtSession::installQtTranslation() {
    auto *app = QCoreApplication::instance();
    if (!app || !vdz::bundle::userLanguageIsGerman()) return nullptr;
    auto translator = std::make_unique<QTranslator>(app);
    // On failure the unique_ptr deletes the translator, although the application is already its
    // parent; on success release leaves it to that parent.
    if (!translator->load("qtbase_de", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return nullptr;
    QCoreApplication::installTranslator(translator.get());
    return translator.release();
}

QtSession::QtSession(const std::string &programName) : state_(std::make_unique<State>()) {
    state_->name = programName;
    state_->argv[0] = state_->name.data();
    // Set before the application is made, so that messages from its start-up are filtered too.
    qInstallMessageHandler(quietMessages);
    state_->app = std::make_unique<QApplication>(state_->argc, state_->argv);
    QApplication::setApplicationName(QString::fromStdString(programName));
    installQtTranslation();
    state_->events = std::make_shared<QtEventSource>();
    state_->frontEnd = std::make_unique<QtFrontEnd>();
    state_->frontEnd->setRemembersSizes(true);
}

QtSession::~QtSession() {
    // Widgets must be gone before the QApplication is.
    state_->frontEnd.reset();
    state_->events.reset();
    state_->app.reset();
}

QtFrontEnd &QtSession::frontEnd() { return *state_->frontEnd; }

void QtSession::setScreenshotDir(const std::filesystem::path &dir) { state_->frontEnd->setScreenshotDir(dir); }

std::shared_ptr<vdz::ui::EventSource> QtSession::person() { return state_->events; }

std::shared_ptr<GuiScriptPlayer> QtSession::playerFor(std::shared_ptr<vdz::ui::ScriptedDriver> driver) {
    return std::make_shared<GuiScriptPlayer>(std::move(driver), *state_->frontEnd);
}

}  // namespace vdz::qt
