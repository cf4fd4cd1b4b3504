/*
 * Works on whole address book files through one folder path and reports failures as a Status with
 * text for the user. open() has to succeed first, because pathOf() builds each path from path_.
 * Names for new and renamed books go through checkName(), which refuses paths and settles the
 * extension, so callers continue with the file name handed back.
 */
#include "apps/addressbook/BookFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pelmora/core/AddressBookFile.h"
#include "pelmora/core/Locations.h"

namespace vdz::addressbook {

using pelmora::Status;

Status BookFolder::open(BookFolder &folder) {
    std::string why;
    auto dir = pelmora::addressBookDirectory(true, &why);
    if (!dir) return Status::failure(PELM_ERR_FILE, "There is no address book folder: " + why);
    folder.path_ = *dir;
    return Status::success();
}

Status BookFolder::list(std::vector<std::string> &names) const {
    auto found = pelmora::listAddressBookFiles(path_);
    if (!found) return Status::failure(PELM_ERR_FILE, "The folder " + path_ + " cannot be read: " + std::strerror(errno));
    names = std::move(*found);
    return Status::success();
}

Status BookFolder::checkName(const std::string &name, std::string &fileName) const {
    if (name.empty()) return Status::failure(PELM_ERR_INVALID_ARGUMENT, "An address book needs a name.");
    if (!pelmora::isPlainFileName(name))
        return Status::failure(PELM_ERR_INVALID_ARGUMENT,
                               "\"" + name + "\" cannot be the name of an address book (no \"/\", not starting with \".\").");
    fileName = pelmora::withBookExtension(name);
    return Status::success();
}

// fileName is filled even when the book exists already, so only the Status tells whether one was
// made.
Status BookFolder::create(const std::string &name, std::string &fileName) const {
    if (Status s = checkName(name, fileName); !s.ok()) return s;
    Status s = pelmora::AddressBookFile::create(pathOf(fileName));
    if (!s.ok() && s.code == PELM_ERR_EXISTS) return Status::failure(s.code, "An address book named " + fileName + " exists already.");
    return s;
}

Status BookFolder::rename(const std::string &fileName, const std::string &newName, std::string &newFileName) const {
    if (Status s = checkName(newName, newFileName); !s.ok()) return s;
    // Renaming "Office.pab" to "Office" gives the same file name again; without this return,
    // link() would meet the book itself and report it as another one.
    if (newFileName == fileName) return Status::success();
    const std::string from = pathOf(fileName), to = pathOf(newFileName);
    // A journal next to the book belongs to a change that is under way or was cut short; the
    // book must keep its name until that change is finished or rolled back.
    struct stat st {};
    // lstat() also counts a symbolic link whose target is gone.
    if (::lstat((from + "-journal").c_str(), &st) == 0)
        return Status::failure(PELM_ERR_BUSY, fileName + " is being written just now; try again.");
    // link() never replaces what is there, so another book of that name stays as it is.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST)
            return Status::failure(PELM_ERR_EXISTS, "An address book named " + newFileName + " exists already.");
        return Status::failure(PELM_ERR_FILE, "Cannot rename " + fileName + ": " + std::strerror(errno));
    }
    // The book has both names until this succeeds; on failure the new name is taken away again.
    if (::unlink(from.c_str()) != 0) {
        // The next unlink() can overwrite errno, so the cause is kept for the message.
        int e = errno;
        ::unlink(to.c_str());
        return Status::failure(PELM_ERR_FILE, "Cannot rename " + fileName + ": " + std::strerror(e));
    }
    return Status::success();
}

Status BookFolder::remove(const std::string &fileName) const {
    if (!pelmora::isPlainFileName(fileName)) return Status::failure(PELM_ERR_INVALID_ARGUMENT, "No such address book.");
    const std::string path = pathOf(fileName);
    // The book goes first, so a failure here leaves its journal in place. Once it is gone, a
    // leftover journal would lie beside any later book of the same name.
    if (::unlink(path.c_str()) != 0)
        return Status::failure(PELM_ERR_FILE, "Cannot delete " + fileName + ": " + std::strerror(errno));
    ::unlink((path + "-journal").c_str());
    return Status::success();
}

}  // namespace vdz::addressbook
