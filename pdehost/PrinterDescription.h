#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cups/ppd.h>

namespace pdehost {

struct PPDCloser {
    void operator()(ppd_file_t *ppd) const;
};
using PPDHandle = std::unique_ptr<ppd_file_t, PPDCloser>;

// Opens the PPD in the first of `languages` (best first, as Bundle::userPreferredLanguages
// gives them) that it speaks: its own language or one of its translations. Its texts are
// then replaced by that translation, all of them made valid UTF-8 (from the encoding it
// declares; bytes not valid in it become U+FFFD), and its default choices marked, as a print
// dialog does before it shows options. Nothing, with libcups' error and line in `error`, when
// it does not open.
PPDHandle openPrinterDescription(const std::string &path, const std::vector<std::string> &languages,
                                 std::string *error);

// The translation of the PPD to show for `languages`: the first of them that its
// "cupsLanguages" names, unless its own language ("LanguageVersion") comes first. Nothing
// when the PPD is best shown as it stands.
std::optional<std::string> translationFor(const ppd_file_t &ppd, const std::vector<std::string> &languages);

}  // namespace pdehost
