#include "pdehost/PrinterDescription.h"

#include <cerrno>
#include <cstring>

namespace pdehost {

void PPDCloser::operator()(ppd_file_t *ppd) const {
    if (ppd) ppdClose(ppd);
}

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
    ppdMarkDefaults(ppd.get());
    return ppd;
}

void localizePrinterDescription(ppd_file_t *ppd) { ppdLocalize(ppd); }

}  // namespace pdehost
