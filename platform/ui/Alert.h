#pragma once
// A modal alert: message text, informative text, a default button and optional alternate and
// other buttons. Running it is a modal run that the front end answers by pressing a button.
// Its texts are shown as given (the caller translates them); the application holds the alert
// while it runs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Object.h"

namespace vdz::ui {

class ClassRegistry;

// What runModal answers for the button pressed.
constexpr int64_t AlertDefaultReturn = 1;
constexpr int64_t AlertAlternateReturn = 0;
constexpr int64_t AlertOtherReturn = -1;

// What an alert tells, so that a front end shows the fitting icon: a fault (the default), or
// news that something was done. An alert with a cancel button is a question whatever its style.
enum class AlertStyle { Warning, Informational };

class Alert : public Object {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    Alert();
    ~Alert() override;

    // The default button is "OK" when none is given; an absent or empty alternate or other
    // title gives no such button.
    static std::shared_ptr<Alert> alertWithMessageText_defaultButton_alternateButton_otherButton_informativeText(
        const std::string &messageText, const std::optional<std::string> &defaultButton,
        const std::optional<std::string> &alternateButton, const std::optional<std::string> &otherButton,
        const std::string &informativeText);

    const std::string &messageText() const { return message_; }
    void setMessageText(const std::string &text);
    const std::string &informativeText() const { return informative_; }
    void setInformativeText(const std::string &text);
    // Default, then alternate, then other.
    const std::vector<std::string> &buttonTitles() const { return buttons_; }
    void addButtonWithTitle(const std::string &title);
    AlertStyle alertStyle() const { return style_; }
    void setAlertStyle(AlertStyle style) { style_ = style; }

    // Runs the alert modally: AlertDefaultReturn, AlertAlternateReturn or AlertOtherReturn.
    int64_t runModal();

    // The front end's side: presses the button with the title (the first of that title), or
    // at the index. False when there is no such button or the alert is not running.
    bool pressButtonWithTitle(const std::string &title);
    bool pressButtonAtIndex(size_t index);
    // The button Return presses is the first; the one Escape and closing the alert press is a
    // button titled as a cancel in either shipped language ("Cancel", "Stop", "Abbrechen"),
    // else the last (the alternate or other one, never the default that goes on; the only one
    // when there is one); -1 without buttons.
    int64_t cancelButtonIndex() const;
    bool isRunning() const { return running_; }

    static int64_t returnCodeForButtonIndex(size_t index);

private:
    std::string message_, informative_;
    std::vector<std::string> buttons_;
    std::vector<int64_t> codes_;  // the answer of each button
    bool running_ = false;
    AlertStyle style_ = AlertStyle::Warning;
};

}  // namespace vdz::ui
