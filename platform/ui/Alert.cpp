/*
 * Builds an alert's message and buttons, runs it as a modal session and turns a button press into
 * the run's answer. Titles and return codes sit in two parallel lists, so each title must be added
 * together with its code. runModal hands the application a session that holds the alert; a press
 * finds that session again, tells the model listeners and stops it with the button's code, which
 * runModal then returns. The class registry entry lets a scripted "answer" step take the same path
 * by message and button title.
 */
#include "platform/ui/Alert.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/ui/Application.h"
#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"
#include "platform/ui/ModalSession.h"
#include "platform/ui/ModelEvents.h"
#include "platform/ui/TextRenderer.h"

namespace vdz::ui {

Alert::Alert() { setFollowedByFrontEnds(true); }
Alert::~Alert() = default;

std::shared_ptr<Alert> Alert::alertWithMessageText_defaultButton_alternateButton_otherButton_informativeText(
    const std::string &messageText, const std::optional<std::string> &defaultButton,
    const std::optional<std::string> &alternateButton, const std::optional<std::string> &otherButton,
    const std::string &informativeText) {
    auto alert = std::make_shared<Alert>();
    alert->message_ = messageText;
    alert->informative_ = informativeText;
    alert->buttons_.push_back(defaultButton && !defaultButton->empty() ? *defaultButton : "OK");
    alert->codes_.push_back(AlertDefaultReturn);
    if (alternateButton && !alternateButton->empty()) {
        alert->buttons_.push_back(*alternateButton);
        alert->codes_.push_back(AlertAlternateReturn);
    }
    // The other button keeps its own answer even without an alternate one.
    if (otherButton && !otherButton->empty()) {
        alert->buttons_.push_back(*otherButton);
        // With a default "Save" and an other "Skip" the codes are {1, -1}, so index 1 answers -1
        // and not 0.
        alert->codes_.push_back(AlertOtherReturn);
    }
    return alert;
}

void Alert::setMessageText(const std::string &text) {
    changeValueForKey("messageText", message_, text);
}

void Alert::setInformativeText(const std::string &text) {
    changeValueForKey("informativeText", informative_, text);
}

void Alert::addButtonWithTitle(const std::string &title) {
    willChangeValueForKey("buttonTitles");
    buttons_.push_back(title);
    // The size is read before the push, so it is the new button's index. Starting from no buttons,
    // four calls give 1, 0, -1 and 1003. Both lists are in step again before the change notice
    // goes out.
    codes_.push_back(returnCodeForButtonIndex(codes_.size()));
    didChangeValueForKey("buttonTitles");
}

int64_t Alert::returnCodeForButtonIndex(size_t index) {
    switch (index) {
    case 0: return AlertDefaultReturn;
    case 1: return AlertAlternateReturn;
    case 2: return AlertOtherReturn;
    default: return 1000 + static_cast<int64_t>(index);
    }
}

int64_t Alert::runModal() {
    // Without a button every press would be refused, since no index is in range.
    if (buttons_.empty()) addButtonWithTitle("OK");
    // Needs an alert already owned by a shared_ptr; shared_from_this throws for one on the stack.
    auto self = std::static_pointer_cast<Alert>(shared_from_this());
    auto session = std::make_shared<ModalSession>(ModalSession::Kind::Alert, nullptr, self, nullptr);
    // Clears the flag on each way out, including an exception thrown from the run.
    struct Running {
        Alert &alert;
        explicit Running(Alert &a) : alert(a) { alert.running_ = true; }
        ~Running() { alert.running_ = false; }
    } running(*this);
    forEachModelListener([&](ModelListener &l) { l.alertDidShow(*this); });
    return Application::shared().runModalSession(session);
}

bool Alert::pressButtonWithTitle(const std::string &title) {
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i] == title) return pressButtonAtIndex(i);
    return false;
}

bool Alert::pressButtonAtIndex(size_t index) {
    if (!running_ || index >= buttons_.size()) return false;
    // The alert may lie beneath other modal runs, so its session is looked up by identity. A
    // stopped session stays listed until its run returns; skipping it makes a second press answer
    // false.
    for (const auto &session : Application::shared().modalSessions()) {
        if (session->alert().get() == this && !session->isStopped()) {
            // Listeners hear the answer while the session is still unstopped.
            forEachModelListener([&](ModelListener &l) { l.alertDidAnswer(*this, buttons_[index]); });
            session->stopWithCode(codes_[index]);
            return true;
        }
    }
    return false;
}

int64_t Alert::cancelButtonIndex() const {
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i] == "Cancel" || buttons_[i] == "Stop" || buttons_[i] == "Abbrechen") return static_cast<int64_t>(i);
    // The cast comes before the subtraction, so an empty list gives -1. {"Yes", "No"} gives 1.
    return static_cast<int64_t>(buttons_.size()) - 1;
}

void Alert::describeKind(ClassRegistry &r) {
    r.define<Alert>(kAlertClassName)
        .summary("a message with buttons, answered by pressing one")
        .property("messageText", &Alert::messageText, &Alert::setMessageText, kinds::kSelf)
        .property("informativeText", &Alert::informativeText, &Alert::setInformativeText, kinds::kSelf)
        .userAction({.verb = "answer",
                     .args = {{"button", StepArg::Text}},
                     .resolve =
                         [](const StepCheck &s, UserAct &a) {
                             const std::string &message = s.subject().get_ref<const std::string &>();
                             auto session = Application::shared().currentModalSession();
                             // Only the innermost unstopped run counts, so an alert beneath
                             // another modal run cannot be answered here. The lines below use the
                             // session unchecked and so rely on fail not returning.
                             if (!session || session->kind() != ModalSession::Kind::Alert || session->alert()->messageText() != message)
                                 s.fail("the alert " + TextRenderer::quote(message));
                             a.alert = session->alert();
                             const std::string &button = s["button"].get_ref<const std::string &>();
                             const auto &titles = a.alert->buttonTitles();
                             auto at = std::find(titles.begin(), titles.end(), button);
                             if (at == titles.end()) {
                                 std::string buttons;
                                 for (const auto &b : titles) buttons += (buttons.empty() ? "" : ", ") + TextRenderer::quote(b);
                                 s.fail("a button " + TextRenderer::quote(button) + " in the alert", "its buttons are " + buttons);
                             }
                             // With equal titles this is the first one, as in
                             // pressButtonWithTitle.
                             a.index = at - titles.begin();
                         },
                     .perform = [](const UserAct &a) { a.alert->pressButtonAtIndex(static_cast<size_t>(a.index)); }});
}

}  // namespace vdz::ui
