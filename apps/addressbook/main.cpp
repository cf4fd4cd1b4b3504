// vuruzodoz-addressbook: keeps the address books that the fax dialog reads.
#include <QApplication>

#include "apps/addressbook/AddressBookWindow.h"

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Address Book Editor");
    QApplication::setDesktopFileName(VDZ_EDITOR_IDENTIFIER);
    vdz::addressbook::AddressBookWindow window;
    window.show();
    return app.exec();
}
