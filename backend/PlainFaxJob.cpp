/*
 * Decides what happens to a job that has no dialog entries. Both number options go through
 * cleanDialString: an undialable value cancels the job, a missing phone number holds it, and
 * otherwise one recipient is built and the PPD's fax choices are added. carriesFaxEntries is asked
 * first by main.cpp, which comes here only when it answers false.
 */
#include "backend/PlainFaxJob.h"

#include <cups/cups.h>
#include <strings.h>

#include "backend/StatusLine.h"
#include "faxticket/FaxTicket.h"

namespace vdz::backend {
namespace {

// As the PPD's custom strings allow, and far above any number a line dials.
constexpr size_t kMaxDialLength = 64;

struct Options {
    int count = 0;
    cups_option_t *list = nullptr;
    explicit Options(const char *text) { count = cupsParseOptions(text ? text : "", 0, &list); }
    ~Options() { cupsFreeOptions(count, list); }
    Options(const Options &) = delete;
    Options &operator=(const Options &) = delete;
    const char *get(const char *name) const { return cupsGetOption(name, count, list); }
};

// "+" is left out on purpose: whether it may stand depends on its position, which cleanDialString
// checks.
bool dialable(char c) {
    return (c >= '0' && c <= '9') || c == '#' || c == '*' || c == '-' || c == ':' || c == '=' || c == ',';
}

bool separator(char c) { return c == ' ' || c == '\t' || c == '(' || c == ')' || c == '.' || c == '/'; }

// The value quoted for a reason: on one status line, and cut where it is too long to read.
std::string quoted(std::string_view value) {
    // Cut before cleaning, so a value of 100 bytes shows its first 80 and three dots.
    std::string shown = statusLineText(value.substr(0, 80));
    if (value.size() > 80) shown += "...";
    return "\"" + shown + "\"";
}

}  // namespace

bool carriesFaxEntries(const char *options) {
    Options parsed(options);
    return parsed.get(faxticket::kOptionName) != nullptr;
}

// An empty result has two meanings, told apart by `undialable`: false is no number given, true is
// a refusal.
std::optional<std::string> cleanDialString(std::string_view value, bool *undialable) {
    *undialable = false;
    if (value.substr(0, 7) == "Custom.") value.remove_prefix(7);
    // The size is compared first because a string_view has no terminating null. "NONE" and
    // "Custom.None" both match, while "none1" goes on and is refused at its "n".
    if (value.size() == 4 && strncasecmp(value.data(), "none", 4) == 0) return std::nullopt;
    // Measured after "Custom." is removed but before separators are dropped, so spaces count
    // towards the 64.
    if (value.size() > kMaxDialLength) return *undialable = true, std::nullopt;
    std::string number;
    // "Custom.+49 (30) 12-34" becomes "+493012-34". A "+" after a skipped "(" is still first,
    // since `number` is empty; in "0+4" it is refused.
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (separator(c)) continue;
        // An international number's "+" is kept where it can stand: first.
        if (dialable(c) || (c == '+' && number.empty())) {
            number += c;
            continue;
        }
        *undialable = true;
        return std::nullopt;
    }
    // Pauses and separators alone dial nothing.
    if (number.find_first_not_of(",+") == std::string::npos) return std::nullopt;
    return number;
}

PlainFaxJob readPlainFaxJob(const char *text, ppd_file_t *ppd) {
    Options options(text);
    PlainFaxJob result;
    std::optional<std::string> number, prefix;
    // The phone number is checked first, so it is the one named when neither value can be dialled.
    for (const char *name : {"phone", "faxPrefix"}) {
        const char *value = options.get(name);
        if (!value) continue;
        bool undialable = false;
        auto cleaned = cleanDialString(value, &undialable);
        if (undialable) {
            result.kind = PlainFaxJob::Kind::Cancel;
            result.message = std::string("the fax number cannot be dialled: ") + name + "=" + quoted(value);
            return result;
        }
        (std::string_view(name) == "phone" ? number : prefix) = cleaned;
    }
    // A prefix alone does not count as a number: the job is held even when faxPrefix is set.
    if (!number) {
        result.kind = PlainFaxJob::Kind::Hold;
        result.message = kWaitingForRecipients;
        return result;
    }
    result.kind = PlainFaxJob::Kind::Send;
    pelmora::FaxJob &job = result.fax.job;
    // With phone "555-0100" and prefix "9," this is "9,555-0100", while the recipient's name stays
    // "555-0100".
    const std::string dial = prefix.value_or("") + *number;
    // The number is all the user gave; it names the recipient too, as the device lists it.
    job.recipients.push_back({*number, dial});
    if (ppd) {
        // The job's options must be marked after the defaults, or the defaults would win.
        ppdMarkDefaults(ppd);
        cupsMarkOptions(ppd, options.count, options.list);
        for (int g = 0; g < ppd->num_groups; ++g) {
            ppd_group_t *group = &ppd->groups[g];
            if (std::string_view(group->name) != kFaxOptionGroup) continue;
            for (int i = 0; i < group->num_options; ++i)
                if (ppd_choice_t *marked = ppdFindMarkedChoice(ppd, group->options[i].keyword))
                    job.options[group->options[i].keyword] = marked->choice;
        }
    }
    return result;
}

}  // namespace vdz::backend
