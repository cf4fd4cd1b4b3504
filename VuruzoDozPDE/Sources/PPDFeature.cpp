/*
 * Looks up one option in the PPD by keyword and remembers its title and a current choice, which
 * the getters then turn into text. Initialisation takes the choice marked in the PPD; setCurChoice
 * and setDefault later move only the remembered pointer, so the PPD's own marks stay as they were.
 * Title and choice point into the PPD and are valid only while it stays open.
 */
#include "VuruzoDozPDE/Sources/PPDFeature.h"

#include <cstring>

#include "platform/text/TextEncoding.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

namespace {

// Null and malformed UTF-8 both become an absent value.
std::optional<std::string> utf8Text(const char *bytes) {
    if (!bytes || !vdz::text::isValidUTF8(bytes)) return std::nullopt;
    return std::string(bytes);
}

}  // namespace

bool PpdFeature::initWithPPD_andKeyowrd(ppd_file_t *ppd, const std::string &keyword) {
    ppd_ = ppd;
    // Clearing the whole buffer also supplies the terminator, since the copy below brings none.
    std::memset(keyword_, 0, sizeof keyword_);
    // The keyword must fit into 255 bytes with its terminator. A longer one is not cut, which
    // could name another option; it is dropped, and the feature finds no option.
    if (keyword.size() <= 254 && vdz::text::isValidUTF8(keyword) && keyword.find('\0') == std::string::npos)
        std::memcpy(keyword_, keyword.data(), keyword.size());
    title_ = nullptr;
    curChoice_ = nullptr;
    ppd_option_t *option = ppd_ && keyword_[0] ? ppdFindOption(ppd_, keyword_) : nullptr;
    // An unknown option still counts as success; title and choice then stay absent.
    if (!option) return true;
    title_ = option->text;
    for (int i = 0; i < option->num_choices; ++i) {
        if (option->choices[i].marked) {
            curChoice_ = &option->choices[i];
            break;
        }
    }
    return true;
}

std::string PpdFeature::keyword() const { return keyword_; }

std::optional<std::string> PpdFeature::title() const { return utf8Text(title_); }

std::optional<std::string> PpdFeature::curValue() const {
    return curChoice_ ? utf8Text(curChoice_->text) : std::nullopt;
}

std::optional<std::string> PpdFeature::curChoice() const {
    return curChoice_ ? utf8Text(curChoice_->choice) : std::nullopt;
}

void PpdFeature::setCurChoice(ppd_choice_t *choice) { curChoice_ = choice; }

// Without a choice matching defchoice, the current one is kept.
void PpdFeature::setDefault() {
    ppd_option_t *option = ppd_ && keyword_[0] ? ppdFindOption(ppd_, keyword_) : nullptr;
    if (!option) return;
    for (int i = 0; i < option->num_choices; ++i) {
        if (std::strcmp(option->choices[i].choice, option->defchoice) == 0) {
            curChoice_ = &option->choices[i];
            return;
        }
    }
}

// The title is the key, so a later feature with an equal title replaces the earlier entry.
void PpdFeature::setSummaryInfo(std::map<std::string, std::string> &summary) const {
    auto t = title();
    auto v = curValue();
    if (t && v) summary[*t] = *v;
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
