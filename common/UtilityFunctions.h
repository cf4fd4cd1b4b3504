#pragma once
// The plug-in's plain functions: PPD attributes, the printer's text encoding, the password and
// value text functions, the printer address, help pages and system queries. The buffer
// functions have C linkage; the others take and give the program's own types.
//
// Ownership: a ppd_file_t and a bundle are borrowed and never freed; a Create or Copy function
// answers a value the caller owns (a Copy function may answer its argument itself). Texts are
// UTF-8. Failure: the functions fail silently with nothing (std::nullopt), 0 or 1 as each says;
// the text functions that the printer path relies on also write "Name : what\n" to standard
// error, as the system words it. Sizes are in bytes unless they say UTF-16 units. E.g.
//
//   CFStringEncoding encoding = GetEncodingInfoFromPPD(values.ppd);
//   if (auto obscured = CreateEncryptedString(values.password, encoding))
//       if (write("DFaxPassword", *obscured) != noErr) return;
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

// PPD attribute value as text (the first attribute of that name, any spec); nothing without a
// PPD or name, without the attribute, or when the value is not valid UTF-8.
std::optional<std::string> CopyPPDAttribute(ppd_file_t *ppd, const char *name);

// The printer's text encoding from "ZVPrinterLanguageEncoding" ("UTF-8", "JIS83-RKSJ",
// "ISOLatin1", "WindowsANSI", ...); Shift_JIS X 0213 without a PPD, for a missing, unknown or
// non-ASCII value.
CFStringEncoding GetEncodingInfoFromPPD(ppd_file_t *ppd);

// The obscured form of a password: its bytes in `encoding`, at most 255 (a longer text is cut
// at the last whole character that fits), XOR-ed with the codec key and Base64-encoded.
// Nothing for a missing or empty text, an encoding outside the table, or a first character the
// encoding cannot hold.
std::optional<std::string> CreateEncryptedString(const std::optional<std::string> &text, CFStringEncoding encoding);
// The password back from its obscured form; nothing for a missing text, an encoding outside the
// table, or a text that is no Base64 of at most 255 bytes.
std::optional<std::string> CreateDecryptedString(const std::optional<std::string> &text, CFStringEncoding encoding);
// A value as it may stand in the print settings: the text itself when none of its bytes in
// `encoding` is ',', '\'', '\\' or '/', else each byte as "/" and its signed decimal value
// ("a/b" in UTF-8 is "/97/47/98"), at most 1023 characters and the item that crosses them.
// Nothing, with "CopyEncodedString : CFStringGetCString failed." on standard error, when the
// text does not fit 255 bytes in the encoding or the encoding cannot hold it.
std::optional<std::string> CopyEncodedString(const std::optional<std::string> &text, CFStringEncoding encoding);
// The value back from that form; a text that does not begin with "/" is the value itself.
// Nothing for a missing text ("CopyDecodedString : an argument is NULL." on standard error).
std::optional<std::string> CopyDecodedString(const std::optional<std::string> &text, CFStringEncoding encoding);

// Help book: registering and opening pages. Each does nothing without a bundle, without the
// help book's name in the bundle's information list or without a page to open.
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
// The numeric address of a host name or numeric address into `output`, `size` bytes with the
// terminator (an IPv6 link-local address gets "%" and its interface name): 0, or 1 for a
// missing argument, a failed look-up or an address that does not fit (`output` then holds no
// address to use).
int32_t CopyResolvedIPAddress(const char *host, char *output, int32_t size);

// The system's minor version (6 for 10.6), or -1 when the system gives none; asked of the
// system until it answers, then fixed for the process.
int32_t getOSMinorVersion(void);
// The number of UTF-16 units before the first 0 unit among the first size / 2 units of
// `buffer`; `size` is in bytes. -1 for a missing buffer, a size of 0 or less, or no 0 unit.
int32_t unicharLength(const uint16_t *buffer, int32_t size);
// 1 when the process's user belongs to the group "admin", else 0 (also without an account).
int32_t IsUserAdmin(void);
// 1 when the user's primary group or the member list of a group named `group` (exactly; every
// entry of that name counts) holds the user, else 0, also for a missing argument or account.
int32_t CheckUserGroups(const char *user, const char *group);
}
