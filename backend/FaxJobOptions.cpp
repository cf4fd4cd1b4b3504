/*
 * Turns a job's option text into a fax job in two steps. The ticket option is decoded first and
 * supplies recipients, sender and delayed sending; a failure there ends the parse with the reason
 * in `error`. The device options are then gathered from the marked PPD choices, or by name prefix
 * when there is no PPD.
 */
#include "backend/FaxJobOptions.h"

#include <cups/cups.h>

#include <map>
#include <string_view>

#include "faxticket/FaxTicket.h"

namespace vdz::backend {
namespace {

bool fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

// Owns the parsed list and frees it on every return path. Copying is deleted because two copies
// would free the same list.
struct Options {
    int count = 0;
    cups_option_t *list = nullptr;
    Options() = default;
    Options(const Options &) = delete;
    Options &operator=(const Options &) = delete;
    ~Options() { cupsFreeOptions(count, list); }
    const char *get(const char *name) const { return cupsGetOption(name, count, list); }
};

// The marked choice of every option in the PPD's fax group.
void faxOptionsOf(ppd_file_t *ppd, std::map<std::string, std::string> &out) {
    // An option with no marked choice gets no entry in the map.
    for (int g = 0; g < ppd->num_groups; ++g) {
        ppd_group_t *group = &ppd->groups[g];
        if (std::string_view(group->name) != kFaxOptionGroup) continue;
        for (int i = 0; i < group->num_options; ++i)
            if (ppd_choice_t *marked = ppdFindMarkedChoice(ppd, group->options[i].keyword))
                out[group->options[i].keyword] = marked->choice;
    }
}

}  // namespace

std::optional<FaxJobOptions> parseFaxJobOptions(const char *text, ppd_file_t *ppd, std::string *error) {
    Options options;
    options.count = cupsParseOptions(text ? text : "", 0, &options.list);
    const char *value = options.get(faxticket::kOptionName);
    if (!value) return fail(error, "the job carries no fax entries (was it printed through the fax dialog?)"), std::nullopt;
    auto entries = faxticket::decodeOption(value, error);
    if (!entries) return std::nullopt;
    auto ticket = faxticket::readTicket(*entries, error);
    if (!ticket) return std::nullopt;

    FaxJobOptions result;
    pelmora::FaxJob &job = result.job;
    job.delayedSend = ticket->delayedSend;
    job.delayedTime = std::move(ticket->delayedTime);
    job.recipients = std::move(ticket->recipients);
    job.senderName = std::move(ticket->senderName);

    if (ppd) {
        // Defaults are marked first so that the job's own options override them; in the reverse
        // order the defaults would replace the user's choices.
        ppdMarkDefaults(ppd);
        cupsMarkOptions(ppd, options.count, options.list);
        faxOptionsOf(ppd, job.options);
    } else {
        // rfind with position 0 matches only at the start of the name and minds case: "ZVFaxA" is
        // taken, "MyZVFaxA" is not.
        for (int i = 0; i < options.count; ++i)
            if (std::string_view(options.list[i].name).rfind("ZVFax", 0) == 0)
                job.options[options.list[i].name] = options.list[i].value;
    }
    return result;
}

}  // namespace vdz::backend
