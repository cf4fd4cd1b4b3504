#pragma once
// A job that reaches the fax queue without the fax dialog: printed with `lp` or from any
// application's print dialog. CUPS's way of giving such a job its number is the `phone` option
// (with `faxPrefix` dialled before it); a job with neither waits, held, until its owner gives
// the recipients (the session agent answers it), and is never cancelled for the lack of them.
#include <optional>
#include <string>
#include <string_view>

#include <cups/ppd.h>

#include "backend/FaxJobOptions.h"

namespace vdz::backend {

// The state message of a job held for its recipients; the agent and `lpstat -l -o` show it.
inline constexpr const char *kWaitingForRecipients = "waiting for fax recipients (the fax dialog of the job's owner gives them)";

// Whether the job's options hold the fax dialog's entries (then they alone decide).
bool carriesFaxEntries(const char *options);

// A dial string as CUPS cleans `phone` and `faxPrefix`: "Custom." (how a PPD's custom string
// arrives) and the choice "None" stand for no number; blanks and the visual separators
// "(", ")", ".", "/" go; "," stays as the pause. Nothing when no number is left; `undialable`
// is set (and nothing answered) when a character remains that no fax line dials.
std::optional<std::string> cleanDialString(std::string_view value, bool *undialable);

struct PlainFaxJob {
    enum class Kind { Send, Hold, Cancel };
    Kind kind = Kind::Hold;
    FaxJobOptions fax;    // for Send: the one recipient and the PPD's fax choices
    std::string message;  // for Hold and Cancel: the reason
};

// What the job asks for when it carries no fax entries.
PlainFaxJob readPlainFaxJob(const char *options, ppd_file_t *ppd);

}  // namespace vdz::backend
