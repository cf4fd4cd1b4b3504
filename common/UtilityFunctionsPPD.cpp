// The plain functions that read the PPD.
#include <cstring>

#include "common/UtilityFunctions.h"

// An encoding outside this list gives nothing, which CreateEncryptedString and
// CreateDecryptedString pass on as no result.
std::optional<vdz::text::Charset> CharsetForEncoding(CFStringEncoding encoding) {
    using vdz::text::Charset;
    switch (encoding) {
    case kCFStringEncodingUTF8: return Charset::UTF8;
    case kCFStringEncodingShiftJIS_X0213: return Charset::ShiftJIS_X0213;
    case kCFStringEncodingISOLatin1: return Charset::Latin1;
    case kCFStringEncodingWindowsLatin1: return Charset::Windows1252;
    case kCFStringEncodingASCII: return Charset::ASCII;
    case kCFStringEncodingUTF16LE: return Charset::UTF16LE;
    default: return std::nullopt;
    }
}

// The null spec takes the first attribute of that name. The text is copied, so it stays valid
// after the PPD is closed. An empty value comes back as an empty string, not as nothing, and
// GotoHelpPage2_106 tests for that.
std::optional<std::string> CopyPPDAttribute(ppd_file_t *ppd, const char *name) {
    if (!ppd || !name) return std::nullopt;
    ppd_attr_t *attr = ppdFindAttr(ppd, name, nullptr);
    if (!attr || !attr->value || !vdz::text::isValidUTF8(attr->value)) return std::nullopt;
    return std::string(attr->value);
}

// Always gives an encoding that CharsetForEncoding knows: a missing PPD, attribute or value ends
// in the Shift JIS fallback.
CFStringEncoding GetEncodingInfoFromPPD(ppd_file_t *ppd) {
    const CFStringEncoding fallback = kCFStringEncodingShiftJIS_X0213;
    if (!ppd) return fallback;
    ppd_attr_t *attr = ppdFindAttr(ppd, "ZVPrinterLanguageEncoding", nullptr);
    if (!attr || !attr->value) return fallback;
    for (const char *p = attr->value; *p; ++p)
        if (static_cast<unsigned char>(*p) > 0x7F) return fallback;
    static const struct {
        const char *value;
        CFStringEncoding encoding;
    } table[] = {
        {"UTF-8", kCFStringEncodingUTF8},
        {"JIS83-RKSJ", kCFStringEncodingShiftJIS_X0213},
        {"ISOLatin1", kCFStringEncodingISOLatin1},
        {"WindowsANSI", kCFStringEncodingWindowsLatin1},
    };
    // The match is exact and case-sensitive: "UTF-8" gives UTF-8, while "utf-8" matches no entry
    // and gets the fallback.
    for (const auto &entry : table)
        if (std::strcmp(attr->value, entry.value) == 0) return entry.encoding;
    return fallback;
}
