// vuruzodoz-sentfaxes: the Sent Faxes window, and with --notify the session's notifier that
// tells of each fax of the user's and opens the window on it when the notice is clicked.
#include <QApplication>
#include <QPointer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "apps/sentfaxes/FaxNotifier.h"
#include "apps/sentfaxes/SentFaxesWindow.h"
#include "apps/sentfaxes/WindowScript.h"
#include "frontends/qt/QtSession.h"

namespace {

const char *const kUsage = R"(usage: vuruzodoz-sentfaxes [--job ID] [--script FILE] [--notify]

Shows the fax device's faxes (the device set up with "pelmora-abook device setup") and what
became of each recipient; the device password is asked for in the window and never kept.
  --job ID       select the device's fax ID once the faxes are read
  --script FILE  play a script of steps on the window (without a display too) and print what
                 each step did; exit 2 at a step that does not fit
  --notify       stay in the session and show a desktop notification for each fax of the
                 user's that was sent, partly sent, not sent or is held for the password;
                 clicking one opens this window on that fax
)";

// Returns the exit code so that a caller can report and leave in one statement.
int fail(const std::string &why, int code = 2) {
    std::cerr << "vuruzodoz-sentfaxes: " << why << "\n";
    return code;
}

}  // namespace

int main(int argc, char **argv) {
    std::string job, script;
    bool notify = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Ends at once with 0, before later arguments are looked at; a wrong argument ahead of it
        // fails first.
        if (a == "--help" || a == "-h") return std::cout << kUsage, 0;
        // An option given last, without its value, does not match here and is reported as an
        // unknown argument.
        if ((a == "--job" || a == "--script") && i + 1 < argc) (a == "--job" ? job : script) = argv[++i];
        else if (a == "--notify") notify = true;
        else return fail("unknown argument \"" + a + "\" (see --help)");
    }
    if (!script.empty() && notify) return fail("--script and --notify exclude each other");
    // A script plays without a display, on Qt's offscreen platform.
    if (!script.empty() && !vdz::qt::QtSession::displayPresent()) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (script.empty() && !notify && !vdz::qt::QtSession::displayPresent())
        return fail("no display to show the window on (DISPLAY or WAYLAND_DISPLAY); a --script runs without one");
    // Built only after the checks above: QApplication ends the process itself when it cannot reach
    // a display, and it reads QT_QPA_PLATFORM while it is constructed.
    QApplication app(argc, argv);
    // The notifier has to outlive its window; otherwise closing that window would end the
    // notifications too.
    app.setQuitOnLastWindowClosed(!notify);

    if (notify) {
        vdz::sentfaxes::FaxNotifier notifier("");
        // Becomes null by itself when the window is deleted on closing, so the next click on a
        // notice makes a new one instead of using a dead pointer.
        QPointer<vdz::sentfaxes::SentFaxesWindow> window;
        notifier.onShown = [](const QString &summary, const QString &body) {
            std::cout << "vuruzodoz-sentfaxes: " << summary.toStdString() << ": " << body.toStdString() << std::endl;
        };
        notifier.onWatching = [] { std::cout << "vuruzodoz-sentfaxes: watching the print server's fax jobs" << std::endl; };
        // Holding `window` by reference is sound because app.exec() below returns before these
        // locals go.
        notifier.onOpen = [&window](const std::string &id) {
            std::cout << "vuruzodoz-sentfaxes: showing fax " << (id.empty() ? "-" : id) << std::endl;
            if (!window) {
                window = new vdz::sentfaxes::SentFaxesWindow;
                window->setAttribute(Qt::WA_DeleteOnClose);
            }
            // A new window has read nothing yet, so it keeps the id and selects the fax once the
            // password is given. Without an id the window is only brought to the front.
            if (!id.empty()) window->showFax(id);
            window->show();
            window->raise();
            window->activateWindow();
        };
        // Started after the handlers are set, so that nothing it reports finds them missing.
        notifier.start();
        return app.exec();
    }

    vdz::sentfaxes::SentFaxesWindow window;
    // Nothing has been read at this point, so the id waits in the window until the user or the
    // script loads the faxes.
    if (!job.empty()) window.showFax(job);
    // The script plays on a window that is not shown and without app.exec(); events run only while
    // a click step settles. The exit code is 0 when every step fitted and 2 otherwise.
    if (!script.empty()) {
        std::ifstream in(script, std::ios::binary);
        if (!in) return fail("cannot read the script " + script);
        std::stringstream text;
        text << in.rdbuf();
        std::string why;
        bool played = vdz::sentfaxes::playWindowScript(
            window, text.str(), [](const std::string &line) { std::cout << line << std::endl; }, &why);
        if (!played) return fail(script + ": " + why);
        return 0;
    }
    window.show();
    return app.exec();
}
