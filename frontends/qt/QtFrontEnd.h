#pragma once
// The Qt renderer of the toolkit model: every window the model shows becomes a dialog of
// widgets, every modal run of an alert a message box and of the file chooser Qt's file dialog.
// It follows the model (ModelListener) and never adds behaviour: user input goes back through
// the model's user entry points. A QApplication must exist while it lives.
#include <QPointer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/ModelListener.h"

class QDialog;
class QWidget;
class QMessageBox;
class QFileDialog;

namespace vdz::ui {
class Window;
}

namespace vdz::qt {

class ViewBinding;

struct BindingIndex;

class QtFrontEnd : public vdz::ui::ModelListener {
public:
    QtFrontEnd();
    ~QtFrontEnd() override;
    QtFrontEnd(const QtFrontEnd &) = delete;
    QtFrontEnd &operator=(const QtFrontEnd &) = delete;

    // Each window is saved as a PNG into the folder once it is first painted, and again on
    // saveScreenshots (named NN-ID[-SUFFIX].png).
    void setScreenshotDir(std::optional<std::filesystem::path> dir) { screenshotDir_ = std::move(dir); }
    // Saves every shown window now; answers the files written.
    std::vector<std::filesystem::path> saveScreenshots(const std::string &suffix);
    // Whether a window's first screenshot is still to be taken (it waits for its first paint).
    bool screenshotsPending() const;
    void takePendingScreenshots();
    // Each window opens at the size the user last gave it (kept by its identifier in the
    // user's configuration folder), and the size it has when it closes is kept.
    void setRemembersSizes(bool remember) { remembersSizes_ = remember; }

    // The dialog that shows the model's window (null when it is not shown).
    QDialog *dialogFor(const vdz::ui::Window &window) const;
    // The binding that shows the model object in a shown window; null when none does.
    ViewBinding *bindingFor(const vdz::ui::Object &object) const;
    // The message box of the alert and the file dialog of the chooser now running.
    QMessageBox *alertBox() const;
    QFileDialog *fileDialog() const;
    // The widget on top that a user acts on: the alert, the file dialog or the top dialog.
    QWidget *topWidget() const;

    void windowDidOpen(vdz::ui::Window &window) override;
    void windowDidClose(vdz::ui::Window &window) override;
    void modalSessionDidBegin(vdz::ui::ModalSession &session) override;
    void modalSessionDidEnd(vdz::ui::ModalSession &session) override;
    void objectDidChangeValueForKey(vdz::ui::Object &object, const std::string &key) override;

private:
    struct Shown;
    Shown *shownFor(const vdz::ui::Window &window) const;
    void buildContent(Shown &shown);
    void fitToSize(Shown &shown);
    QWidget *modalParent() const;
    std::filesystem::path screenshotPath(const std::string &name, const std::string &suffix);
    std::filesystem::path shoot(Shown &shown, const std::string &suffix);

    std::vector<std::unique_ptr<Shown>> shown_;
    QPointer<QMessageBox> alertBox_;
    QPointer<QFileDialog> fileDialog_;
    std::optional<std::filesystem::path> screenshotDir_;
    int screenshotCount_ = 0;
    bool remembersSizes_ = false;
};

}  // namespace vdz::qt
