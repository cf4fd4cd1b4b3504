#pragma once
// The fax job in a job's options as the scheduler hands them to the backend: the fax ticket
// (faxticket/) in its own option, and the PPD choices as ordinary job options, as every CUPS
// driver expects them.
#include <optional>
#include <string>

#include <cups/ppd.h>

#include "pelmora/core/FaxJob.h"

namespace vdz::backend {

inline constexpr const char *kFaxOptionGroup = "ZVFaxSettings";

struct FaxJobOptions {
    pelmora::FaxJob job;  // job.password is left empty: it comes as the job's auth-info
};

// The fax job in a job's options, given as the text CUPS hands a backend (its argv[5]). The
// PPD, when there is one, decides which options are fax options (those of its fax group) and
// gives their defaults; without it the options whose names start with "ZVFax" are taken.
// Nothing, with the reason, when the entries are missing or unreadable.
std::optional<FaxJobOptions> parseFaxJobOptions(const char *options, ppd_file_t *ppd, std::string *error);

}  // namespace vdz::backend
