#include "pdehost/PrinterDescription.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/text/TextEncoding.h"

namespace pdehost {

void PPDCloser::operator()(ppd_file_t *ppd) const {
    if (ppd) ppdClose(ppd);
}

namespace {

// Rewrites a fixed text field of the PPD as valid UTF-8 within its size, cut only between
// characters.
template <size_t N>
void makeUTF8(char (&field)[N]) {
    std::string_view bytes(field, strnlen(field, N));
    if (vdz::text::isValidUTF8(bytes)) return;
    std::string text = vdz::text::withReplacementCharacters(bytes);
    size_t length = std::min(text.size(), N - 1);
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

void makeGroupUTF8(ppd_group_t &group) {
    makeUTF8(group.text);
    for (int i = 0; i < group.num_options; ++i) {
        ppd_option_t &option = group.options[i];
        makeUTF8(option.text);
        for (int j = 0; j < option.num_choices; ++j) makeUTF8(option.choices[j].text);
    }
    for (int i = 0; i < group.num_subgroups; ++i) makeGroupUTF8(group.subgroups[i]);
}

}  // namespace

PPDHandle openPrinterDescription(const std::string &path, std::string *error) {
    errno = 0;
    PPDHandle ppd(ppdOpenFile(path.c_str()));
    if (!ppd) {
        int line = 0;
        ppd_status_t status = ppdLastError(&line);
        if (status == PPD_FILE_OPEN_ERROR)
            *error = std::string(ppdErrorString(status)) + ": " + std::strerror(errno ? errno : ENOENT);
        else
            *error = std::string(ppdErrorString(status)) + " on line " + std::to_string(line);
        return nullptr;
    }
    // Every text the panels show is UTF-8 from here on. libcups has converted the texts of a
    // PPD in an 8-bit encoding from the one it declares (Latin 1 when it declares none);
    // bytes that are not valid in a declared UTF-8 are shown as U+FFFD, the same in every
    // place, rather than guessed at in one place and dropped in another.
    for (int i = 0; i < ppd->num_groups; ++i) makeGroupUTF8(ppd->groups[i]);
    ppdMarkDefaults(ppd.get());
    return ppd;
}

void localizePrinterDescription(ppd_file_t *ppd) { ppdLocalize(ppd); }

}  // namespace pdehost
