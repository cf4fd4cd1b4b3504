#pragma once
// The fax entries of a job on their way through the scheduler. The print dialog's entries
// (recipients, obscured password, delay, sender name) may hold any text, and the scheduler
// rewrites option values it hands on (quotes, commas, values that start with "{", white
// space), so they travel as one job option in a form it leaves alone: the entries as a JSON
// object, Base64url-encoded, in pieces that each fit an IPP name value, joined by commas.
// The PPD choices travel as ordinary job options, as every CUPS driver expects them.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cups/ppd.h>

#include "pelmora/core/FaxJob.h"

namespace vdz::backend {

inline constexpr const char *kPrintSettingsOption = "vuruzodoz-print-settings";
inline constexpr const char *kPrintSettingsPrefix = "com.brenlo.dvk.print.printsettings.";
inline constexpr const char *kFaxOptionGroup = "ZVFaxSettings";
inline constexpr size_t kPieceLength = 200;

// The pieces of the option's value for these entries.
std::vector<std::string> encodePrintSettings(const std::map<std::string, std::string> &entries);
// The entries back from the option's value as the scheduler hands it on (pieces joined by
// commas); nothing, with the reason, when it is not a value encodePrintSettings made.
std::optional<std::map<std::string, std::string>> decodePrintSettings(std::string_view value, std::string *error);

struct FaxJobOptions {
    pelmora::FaxJob job;                      // job.password is left empty
    std::optional<std::string> obscuredPassword;  // "DFaxPassword" as the dialog wrote it
};

// The fax job in a job's options, given as the text CUPS hands a backend (its argv[5]). The
// PPD, when there is one, decides which options are fax options (those of its fax group) and
// gives their defaults; without it the options whose names start with "ZVFax" are taken.
// Nothing, with the reason, when the entries are missing or unreadable.
std::optional<FaxJobOptions> parseFaxJobOptions(const char *options, ppd_file_t *ppd, std::string *error);

}  // namespace vdz::backend
