#pragma once
// The transcript of what a person would see: one line per thing shown, each beginning with
// its kind:
//   window opened "TITLE" / window closed "TITLE"   (with --tree the window's tree follows,
//                                                     indented)
//   alert "MESSAGE" "INFORMATIVE" buttons "OK" "Cancel"
//   answer "MESSAGE" "BUTTON"
//   files chooser files|folders|files and folders, one|several, start "FOLDER"
//   files chose "PATH" ... / files cancelled
//   help DETAIL, launch DETAIL (and any other system event: KIND DETAIL)
//   log LINE                                          (a system log line)
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system/System.h"
#include "platform/ui/ModelListener.h"

namespace vdz::ui {

class Transcript : public ModelListener {
public:
    using Sink = std::function<void(const std::string &line)>;
    // Lines go to the sink as they happen (from any thread for log lines; one at a time).
    explicit Transcript(Sink sink, bool tree = false);
    ~Transcript() override;
    Transcript(const Transcript &) = delete;
    Transcript &operator=(const Transcript &) = delete;

    std::vector<std::string> lines() const;

    void windowDidOpen(Window &window) override;
    void windowDidClose(Window &window) override;
    void alertDidShow(Alert &alert) override;
    void alertDidAnswer(Alert &alert, const std::string &button) override;
    void openPanelDidShow(OpenPanel &panel) override;
    void openPanelDidAnswer(OpenPanel &panel, bool chose, const std::vector<std::string> &paths) override;

private:
    void write(const std::string &line);
    Sink sink_;
    bool tree_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    int eventToken_ = 0;
    vdz::system::LogCapture log_;
};

}  // namespace vdz::ui
