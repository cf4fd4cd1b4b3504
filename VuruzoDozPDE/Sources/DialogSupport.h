#pragma once
// What the fax dialog and the address book picker do alike: their alerts, their duplicate
// test, their modal runs and their help page.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <cups/ppd.h>

#include "platform/bundle/Bundle.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Panel.h"
#include "platform/ui/Value.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class DialogSupport {
public:
    DialogSupport() = delete;

    // The key looked up in the bundle's default strings table; the key itself without a bundle.
    static std::string localized(const std::shared_ptr<vdz::bundle::Bundle> &bundle, const std::string &key);
    // An alert with the message, the button "OK" (and "Cancel" when asked), and the informative
    // text (none when empty), all looked up; answers the button chosen.
    // `style` says whether it tells of a fault or of something done; `next` (looked up too)
    // follows the informative text and says what the user can do about it.
    static int64_t runAlert(const std::shared_ptr<vdz::bundle::Bundle> &bundle, const std::string &message,
                            const std::string &informative, bool withCancel,
                            vdz::ui::AlertStyle style = vdz::ui::AlertStyle::Warning, const std::string &next = "");
    // The question before a recipient is added a second time; true for "OK".
    static bool askToAllowDuplication(const std::shared_ptr<vdz::bundle::Bundle> &bundle);
    // Whether a destination record has exactly this name and fax number (case-sensitive).
    static bool isSameRecipient(const vdz::ui::Value &record, const std::optional<std::string> &name,
                                const std::optional<std::string> &phoneNumber);
    // Runs the panel modally; a front end that gives up on the run (a script that does not
    // fit) leaves the panel off screen.
    static void runModally(const std::shared_ptr<vdz::ui::Panel> &panel);
    // The dialogs' help page, in the bundle found by the identifier of `bundle` (the bundle in
    // hand when the lookup finds none).
    static void showHelpPage(const std::shared_ptr<vdz::bundle::Bundle> &bundle, ppd_file_t *ppd);
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
