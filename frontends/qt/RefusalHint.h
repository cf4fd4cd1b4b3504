#pragma once
// Why a field's formatter refused a keystroke, in words a user reads in a tooltip. The
// formatter only answers yes or no, so the hint is found by asking it which characters it
// takes on their own and whether the refused text is only too long.
#include <string>

namespace vdz::ui {
class Formatter;
}

namespace vdz::qt {

// `current` is the field's text, `proposed` the text the refused edit would have left.
// `german` picks the German wording (vdz::bundle::userLanguageIsGerman for the user's).
std::string refusalHint(vdz::ui::Formatter &formatter, const std::string &current, const std::string &proposed,
                        bool german);

}  // namespace vdz::qt
