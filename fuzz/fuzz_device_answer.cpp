// What the device answers, as the library's client reads it: the status and the address book.
#include <string>

#include "fuzz/FuzzInput.h"
#include "pelmora/core/DeviceProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto body = vdz::fuzz::text(data, size);
    (void)pelmora::decodeStatus(body);
    pelmora::AddressBook book;
    pelmora::Status s = pelmora::decodeDeviceBook(body, book);
    // An answer in the device's own form is read by a shortcut; a space in front, which JSON
    // allows, sends the same answer through the general parser. Both must take or refuse it
    // alike, with the same words, and take the same book.
    {
        pelmora::AddressBook general;
        pelmora::Status g = pelmora::decodeDeviceBook(" " + std::string(body), general);
        vdz::fuzz::require(g.code == s.code && g.message == s.message);
        if (s.ok()) {
            vdz::fuzz::require(general.persons.size() == book.persons.size() &&
                               general.groups.size() == book.groups.size());
            for (size_t i = 0; i < book.persons.size(); ++i) {
                const auto &a = book.persons[i], &b = general.persons[i];
                vdz::fuzz::require(a.id == b.id && a.name == b.name && a.fax == b.fax);
            }
            for (size_t i = 0; i < book.groups.size(); ++i) {
                const auto &a = book.groups[i], &b = general.groups[i];
                vdz::fuzz::require(a.id == b.id && a.name == b.name && a.members == b.members);
            }
        }
    }
    // A book that was taken is one the device could have sent: it reads back the same.
    if (s.ok()) {
        pelmora::AddressBook again;
        vdz::fuzz::require(pelmora::decodeDeviceBook(pelmora::encodeDeviceBook(book), again).ok());
        vdz::fuzz::require(again.persons.size() == book.persons.size() && again.groups.size() == book.groups.size());
    }
    return 0;
}
