/*
 * Whichever of plain "de" and "en" comes first in the user's languages decides; neither means not
 * German.
 */
#include "platform/bundle/UserLanguage.h"

#include "platform/bundle/Bundle.h"

namespace vdz::bundle {

bool userLanguageIsGerman() {
    for (const auto &language : Bundle::userPreferredLanguages()) {
        if (language == "de") return true;
        if (language == "en") return false;
    }
    return false;
}

}  // namespace vdz::bundle
