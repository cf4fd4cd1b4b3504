// Address book files that are damaged or not address books at all: opened, checked and read
// like any file of the folder, refused with a status when they do not fit.
#include <fstream>

#include "fuzz/FuzzInput.h"
#include "pelmora/core/AddressBookFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = (vdz::fuzz::scratch() / "input.pab").string();
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-journal");
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    std::unique_ptr<pelmora::AddressBookFile> file;
    pelmora::Status s = pelmora::AddressBookFile::open(path, pelmora::AddressBookFile::Mode::Read, file);
    if (s.ok()) {
        pelmora::AddressBook book;
        pelmora::Status r = file->read(book);
        vdz::fuzz::require(r.ok() || !r.message.empty());
    } else {
        vdz::fuzz::require(!s.message.empty());
    }
    return 0;
}
