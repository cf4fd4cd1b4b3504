#pragma once
// The address book files of the library's folder as the editor keeps them: listing, making,
// renaming and deleting whole books. Every change is one step of the file system, so a book
// is under its old name or its new one, never half renamed.
#include <optional>
#include <string>
#include <vector>

#include "pelmora/core/Status.h"

namespace vdz::addressbook {

class BookFolder {
public:
    // The library's folder (made when missing); a failure says why.
    static pelmora::Status open(BookFolder &folder);

    const std::string &path() const { return path_; }
    std::string pathOf(const std::string &fileName) const { return path_ + "/" + fileName; }

    // File names, sorted.
    pelmora::Status list(std::vector<std::string> &names) const;
    // A new, empty book; `name` may leave out ".pab". Answers its file name.
    pelmora::Status create(const std::string &name, std::string &fileName) const;
    // Never replaces another book.
    pelmora::Status rename(const std::string &fileName, const std::string &newName, std::string &newFileName) const;
    pelmora::Status remove(const std::string &fileName) const;

private:
    pelmora::Status checkName(const std::string &name, std::string &fileName) const;
    std::string path_;
};

}  // namespace vdz::addressbook
