#pragma once
// The controller of the fax setting dialog, run modally at print time: recipients, device
// password, delayed sending; Start or Stop.
#include <memory>
#include <optional>
#include <string>

#include <cups/ppd.h>

#include "platform/bundle/Bundle.h"
#include "platform/host/PrintSystem.h"
#include "platform/ui/Object.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class FaxSettingController : public vdz::ui::Object {
public:
    FaxSettingController();
    ~FaxSettingController() override;

    // Handed over by the panel's print check before every run, in this order.
    void setBundle(const std::shared_ptr<vdz::bundle::Bundle> &bundle);
    void setPPD(ppd_file_t *ppd);
    void setIPAddress(const std::optional<std::string> &address);
    // Prepares the dialog and runs it modally; returns when the user started or stopped.
    void createDialog();
    bool isSending() const;
    // Writes the fax job entries; only after a run that ended with Start.
    void setPrintSettings(vdz::host::PMPrintSettings printSettings);
};

// Registers the dialog's classes with the toolkit's class registry; once, before any layout
// loads, after the base panel's classes.
void registerFaxSettingClasses();

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
