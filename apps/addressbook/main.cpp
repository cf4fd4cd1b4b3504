// vuruzodoz-addressbook: keeps the address books that the fax dialog reads.
#include <QApplication>
#include <QTimer>
#include <cstring>
#include <iostream>

#include "apps/addressbook/AddressBookWindow.h"
#include "apps/addressbook/GermanTexts.h"
#include "frontends/qt/QtSession.h"

namespace {

constexpr const char *kUsage =
    "Usage: vuruzodoz-addressbook [--help] [--version] [--screenshot FILE.png]\n"
    "Keeps the address books that the fax dialog reads, in a window. --screenshot saves the\n"
    "window as it first shows as a PNG and ends.";

}  // namespace

// Ends with 0 for help, version or a saved picture, 1 if the picture cannot be written, and 2 for
// a stray argument or a missing display. The arguments are gone through before Qt starts, so
// --help works without a display.
int main(int argc, char **argv) {
    const char *screenshot = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) {
            // Steps over the file name too, or the next round would refuse it as a stray argument.
            screenshot = argv[++i];
            continue;
        }
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::cout << kUsage << "\n";
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::cout << "vuruzodoz-addressbook " << VDZ_EDITOR_VERSION << "\n";
            return 0;
        }
        // Qt takes its own options (-platform, -display, ...); anything else is a mistake.
        if (argv[i][0] != '-') {
            std::cerr << "vuruzodoz-addressbook: " << argv[i] << ": takes no file\n" << kUsage << "\n";
            return 2;
        }
    }
    // Qt would abort without a display; say so as a program of the session does.
    if (!vdz::qt::QtSession::displayPresent()) {
        std::cerr << "vuruzodoz-addressbook: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)\n";
        return 2;
    }
    QApplication app(argc, argv);
    // Comes before the first trText(), so that the application name and the window's texts are
    // looked up with the translation in place.
    vdz::addressbook::installEditorTranslation();
    QApplication::setApplicationName(vdz::addressbook::trText("Address Book Editor"));
    QApplication::setDesktopFileName(VDZ_EDITOR_IDENTIFIER);
    vdz::addressbook::AddressBookWindow window;
    window.show();
    if (screenshot) {
        // The zero timer fires once app.exec() is running. QCoreApplication::exit() has no effect
        // before that, so the grab cannot simply follow show().
        QTimer::singleShot(0, &window, [&window, screenshot] {
            bool saved = window.grab().save(QString::fromLocal8Bit(screenshot), "PNG");
            if (!saved) std::cerr << "vuruzodoz-addressbook: " << screenshot << ": cannot write the picture\n";
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}
