/*
 * Creates the QApplication on the first call and reuses it.
 */
#include "tests/qt/QtTestApp.h"

#include <QApplication>
#include <cstdlib>

namespace vdz::test {

QApplication &qtApp() {
    static QApplication *app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps references to these, so they are static.
        static int argc = 1;
        static char name[] = "qt_tests";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace vdz::test
