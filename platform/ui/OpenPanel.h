#pragma once
// The file chooser: files and/or folders, one or several at once, a start folder. Running it
// is a modal run that the front end answers with the chosen paths or a cancel. Paths are
// UTF-8 texts, answered absolute and normal; a choice the panel does not allow (a folder where it takes files only,
// several paths where it takes one, a path that does not exist) is refused with its reason and
// the run goes on.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Object.h"

namespace vdz::ui {

class ClassRegistry;

constexpr int64_t ModalResponseOK = 1;
constexpr int64_t ModalResponseCancel = 0;

class OpenPanel : public Object {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    OpenPanel();
    ~OpenPanel() override;
    static std::shared_ptr<OpenPanel> openPanel() { return std::make_shared<OpenPanel>(); }

    bool canChooseFiles() const { return files_; }
    void setCanChooseFiles(bool can);
    bool canChooseDirectories() const { return directories_; }
    void setCanChooseDirectories(bool can);
    bool allowsMultipleSelection() const { return multiple_; }
    void setAllowsMultipleSelection(bool allows);
    // The folder the chooser starts in; empty for the default.
    const std::string &directoryURL() const { return directory_; }
    void setDirectoryURL(const std::string &folder);
    const std::string &title() const { return title_; }
    void setTitle(const std::string &title);

    // ModalResponseOK with the chosen paths, or ModalResponseCancel.
    int64_t runModal();
    // The paths chosen by the last run, in the chooser's order.
    const std::vector<std::string> &URLs() const { return chosen_; }

    // The front end's side. choose answers false (and changes nothing) for a list the chooser
    // would not allow: empty, several without multiple selection, a path that does not exist,
    // a file where only folders may be chosen or the other way round.
    bool chooseURLs(const std::vector<std::string> &paths, std::string *why = nullptr);
    // Whether choose would take the list, changing nothing; `chosen` gets the absolute paths.
    bool acceptsURLs(const std::vector<std::string> &paths, std::string *why = nullptr,
                     std::vector<std::string> *chosen = nullptr) const;
    bool cancel();
    bool isRunning() const { return running_; }

private:
    bool files_ = true, directories_ = false, multiple_ = false;
    std::string directory_, title_;
    std::vector<std::string> chosen_;
    bool running_ = false;
};

}  // namespace vdz::ui
