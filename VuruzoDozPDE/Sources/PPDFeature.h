#pragma once
// One printer option that the panel shows: its keyword, title and the choice shown now. The
// title and the choice are references into the PPD, which the host keeps alive.
#include <map>
#include <optional>
#include <string>

#include <cups/ppd.h>

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class PpdFeature {
public:
    PpdFeature() = default;
    // Answers false when the feature cannot be made.
    bool initWithPPD_andKeyowrd(ppd_file_t *ppd, const std::string &keyword);

    std::string keyword() const;
    std::optional<std::string> title() const;
    std::optional<std::string> curValue() const;
    std::optional<std::string> curChoice() const;
    void setCurChoice(ppd_choice_t *choice);
    void setDefault();
    // Sets title -> display text of the current choice; a feature lacking either adds nothing.
    void setSummaryInfo(std::map<std::string, std::string> &summary) const;

    ppd_choice_t *currentChoiceRecord() const { return curChoice_; }

private:
    ppd_file_t *ppd_ = nullptr;
    char keyword_[256] = {};
    const char *title_ = nullptr;
    ppd_choice_t *curChoice_ = nullptr;
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
