#pragma once
#include <memory>
#include <string>

#include <cups/ppd.h>

namespace pdehost {

struct PPDCloser {
    void operator()(ppd_file_t *ppd) const;
};
using PPDHandle = std::unique_ptr<ppd_file_t, PPDCloser>;

// Opens the PPD, makes the texts of its groups, options and choices valid UTF-8 (from the
// encoding it declares; bytes not valid in it become U+FFFD) and marks its default choices,
// as a print dialog does before it shows options. Nothing, with libcups' error and line in `error`, when it does not open.
PPDHandle openPrinterDescription(const std::string &path, std::string *error);

// Replaces the PPD's texts with its own translations for the user's language (LC_ALL,
// LC_MESSAGES or LANG, as libcups chooses it).
void localizePrinterDescription(ppd_file_t *ppd);

}  // namespace pdehost
