// What the device answers, as the library's client reads it: the status and the address book.
#include "fuzz/FuzzInput.h"
#include "pelmora/core/DeviceProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto body = vdz::fuzz::text(data, size);
    (void)pelmora::decodeStatus(body);
    pelmora::AddressBook book;
    pelmora::Status s = pelmora::decodeDeviceBook(body, book);
    // A book that was taken is one the device could have sent: it reads back the same.
    if (s.ok()) {
        pelmora::AddressBook again;
        vdz::fuzz::require(pelmora::decodeDeviceBook(pelmora::encodeDeviceBook(book), again).ok());
        vdz::fuzz::require(again.persons.size() == book.persons.size() && again.groups.size() == book.groups.size());
    }
    return 0;
}
