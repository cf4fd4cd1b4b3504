// Printer descriptions as the panel reads them: the fax options of the panel, the strings
// table index, the printer's text encoding, and the texts the panel converts with it.
#include <sys/mman.h>
#include <unistd.h>

#include <cups/ppd.h>

#include "VuruzoDozPDE/Sources/PPDFeature.h"
#include "common/UtilityFunctions.h"
#include "fuzz/FuzzInput.h"

// libcups itself leaks a copied string when it gives up on some malformed descriptions; that
// is the library's, not the panel's, and would hide everything behind it.
extern "C" const char *__lsan_default_suppressions() { return "leak:_ppdOpen\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int fd = memfd_create("ppd", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size) || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return 0;
    }
    ppd_file_t *ppd = ppdOpenFd(fd);
    close(fd);
    if (!ppd) return 0;
    ppdMarkDefaults(ppd);
    for (const char *name : {"ZVLocalizableFileIndex", "ZVPrinterLanguageEncoding", "ZVFaxSettings"})
        (void)CopyPPDAttribute(ppd, name);
    CFStringEncoding encoding = GetEncodingInfoFromPPD(ppd);
    if (auto index = CopyPPDAttribute(ppd, "ZVLocalizableFileIndex")) {
        (void)CopyEncodedString(*index, encoding);
        (void)CreateEncryptedString(*index, encoding);
    }
    for (const char *keyword : {"ZVFaxImageQuality", "ZVFaxTransmissionReport", "ZVFaxCoverPageMode", "ZVFaxSenderMode"}) {
        com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::PpdFeature feature;
        if (!feature.initWithPPD_andKeyowrd(ppd, keyword)) continue;
        (void)feature.title();
        (void)feature.curValue();
        (void)feature.curChoice();
        std::map<std::string, std::string> summary;
        feature.setSummaryInfo(summary);
        feature.setDefault();
    }
    ppdClose(ppd);
    return 0;
}
