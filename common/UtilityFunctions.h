#pragma once
// The plug-in's plain functions: PPD attributes, the printer's text encoding, the password and
// value text functions, the printer address, help pages and system queries. The buffer
// functions have C linkage; the others take and give the program's own types.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <cups/ppd.h>

#include "platform/text/TextEncoding.h"

namespace vdz::bundle {
class Bundle;
}

// Text encoding identifiers, numbered as the string-encoding identifiers of the platform the
// printer driver downstream was written for.
using CFStringEncoding = uint32_t;
enum CFStringBuiltInEncodings : CFStringEncoding {
    kCFStringEncodingUTF8 = 0x08000100,
    kCFStringEncodingShiftJIS_X0213 = 0x0628,
    kCFStringEncodingISOLatin1 = 0x0201,
    kCFStringEncodingWindowsLatin1 = 0x0500,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF16LE = 0x14000100,
};

// The converter's character set for an identifier; nothing for identifiers outside the table.
std::optional<vdz::text::Charset> CharsetForEncoding(CFStringEncoding encoding);

// PPD attribute value as text; nothing without a PPD, without the attribute, or when the value
// is not valid UTF-8.
std::optional<std::string> CopyPPDAttribute(ppd_file_t *ppd, const char *name);

// The printer's text encoding from "ZVPrinterLanguageEncoding"; Shift_JIS X 0213 by default.
CFStringEncoding GetEncodingInfoFromPPD(ppd_file_t *ppd);

// Password obscuring and restoring (XOR with the codec key, then Base64) and the escaping pair.
std::optional<std::string> CreateEncryptedString(const std::optional<std::string> &text, CFStringEncoding encoding);
std::optional<std::string> CreateDecryptedString(const std::optional<std::string> &text, CFStringEncoding encoding);
std::optional<std::string> CopyEncodedString(const std::optional<std::string> &text, CFStringEncoding encoding);
std::optional<std::string> CopyDecodedString(const std::optional<std::string> &text, CFStringEncoding encoding);

// Help book: registering and opening pages.
void RegisterHelpBook(const std::shared_ptr<vdz::bundle::Bundle> &bundle);
void GotoHelpPage(const std::shared_ptr<vdz::bundle::Bundle> &bundle, const std::optional<std::string> &pagePath,
                  const std::optional<std::string> &anchor);
void GotoHelpPage2_106(ppd_file_t *ppd, const std::optional<std::string> &attributeName,
                       const std::shared_ptr<vdz::bundle::Bundle> &bundle, const std::optional<std::string> &folder,
                       const std::optional<std::string> &page, const std::optional<std::string> &anchor);
void GotoHelpPage2_105(ppd_file_t *ppd, const std::optional<std::string> &attributeName,
                       const std::shared_ptr<vdz::bundle::Bundle> &bundle, const std::optional<std::string> &pagePath,
                       const std::optional<std::string> &anchor);

extern "C" {
// Numeric address text of a host name or numeric address: 0, or 1 when the lookup failed.
int32_t CopyResolvedIPAddress(const char *host, char *output, int32_t size);

int32_t getOSMinorVersion(void);
int32_t unicharLength(const uint16_t *buffer, int32_t size);
int32_t IsUserAdmin(void);
int32_t CheckUserGroups(const char *user, const char *group);
}
