#pragma once
// The border between the print dialog and a print dialog extension: the entry object the host
// makes from the bundle, the panels it asks for, and the callback object it serves them.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cups/ppd.h>

#include "platform/host/PrintSystem.h"

namespace vdz::ui {
class View;
}
namespace vdz::bundle {
class Bundle;
}

namespace vdz::host {

// The general print dialog's type identifier.
constexpr const char *kGeneralPageSetupDialogTypeIDStr = "BDB091F4-E57F-11D3-B5CC-0050E4603277";

// Served by the host; the plug-in borrows what it hands out.
class PDEPluginCallback {
public:
    virtual ~PDEPluginCallback() = default;
    virtual ppd_file_t *ppdFile() = 0;
    virtual PMPrintSession printSession() = 0;
    virtual PMPrintSettings printSettings() = 0;
    virtual vdz::host::PMPrinter PMPrinter() = 0;
    // True when the host took the change; the choice is then the option's marked choice.
    virtual bool willChangePPDOptionKeyValue_ppdChoice(const std::string &keyword, const std::string &choice) = 0;
};

// An error slot the host passes to save and restore.
struct PanelError {
    std::string description;
};

// One panel of the print dialog, as the host calls it.
class PDEPanel {
public:
    virtual ~PDEPanel() = default;
    virtual std::optional<std::string> panelName() = 0;
    virtual std::optional<std::string> panelKind() = 0;
    virtual std::shared_ptr<ui::View> panelView() = 0;
    virtual std::optional<std::vector<std::string>> supportedPPDOptionKeys() = 0;
    virtual void willShow() = 0;
    virtual bool shouldHide() = 0;
    virtual bool shouldPrint() = 0;
    virtual bool shouldShowHelp() = 0;
    virtual bool saveValuesAndReturnError(std::optional<PanelError> *error) = 0;
    virtual bool restoreValuesAndReturnError(std::optional<PanelError> *error) = 0;
    virtual std::optional<std::map<std::string, std::string>> summaryInfo() = 0;
    virtual void PPDOptionKeyValueDidChange_ppdChoice(const std::string &keyword, const std::string &choice) = 0;
};

// The principal object of a plug-in bundle.
class PDEPlugin {
public:
    virtual ~PDEPlugin() = default;
    virtual bool initWithBundle(std::shared_ptr<bundle::Bundle> theBundle) = 0;
    // The host takes over the list and its panels.
    virtual std::optional<std::vector<std::shared_ptr<PDEPanel>>>
    PDEPanelsForType_withHostInfo(const std::string &type, std::shared_ptr<PDEPluginCallback> callback) = 0;
};

// The C entry a bundle exports for its principal class: the symbol is the class name (as the
// information list's NSPrincipalClass gives it) followed by "_Create". The host owns the object.
using PDEPluginCreateFunction = PDEPlugin *(*)();
inline std::string entrySymbolForClass(const std::string &principalClass) { return principalClass + "_Create"; }

// The host's callback object over a PPD it opened, with its own session, settings and printer.
class HostCallback : public PDEPluginCallback {
public:
    HostCallback(ppd_file_t *ppd, PrintSession *session, PrintSettings *settings, Printer *printer)
        : ppd_(ppd), session_(session), settings_(settings), printer_(printer) {}

    ppd_file_t *ppdFile() override { return ppd_; }
    PMPrintSession printSession() override { return session_; }
    PMPrintSettings printSettings() override { return settings_; }
    vdz::host::PMPrinter PMPrinter() override { return printer_; }
    // Marks the choice in the PPD with libcups, as the print dialog does; refuses options and
    // choices the PPD lacks, and every change once refuseChanges(true) was called.
    bool willChangePPDOptionKeyValue_ppdChoice(const std::string &keyword, const std::string &choice) override;

    void refuseChanges(bool refuse) { refuse_ = refuse; }
    // Every change asked for, in order, with the answer given.
    struct ChangeRequest {
        std::string keyword, choice;
        bool taken;
    };
    const std::vector<ChangeRequest> &changeRequests() const { return requests_; }

private:
    ppd_file_t *ppd_;
    PrintSession *session_;
    PrintSettings *settings_;
    Printer *printer_;
    bool refuse_ = false;
    std::vector<ChangeRequest> requests_;
};

}  // namespace vdz::host
