#pragma once
// Help books for the tests: bundles made in a temporary folder, and the events they cause.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/launch/WaitForFile.h"
#include "tests/support/TestSupport.h"

namespace vdz::test {

// A bundle folder NAME.plugin with an information list of the given entries (XML snippets
// keyed by key, e.g. {"CFBundleHelpBookName", "<string>Book</string>"}) and files below its
// Contents/Resources.
std::filesystem::path makeBundle(const std::filesystem::path &parent, const std::string &name,
                                 const std::map<std::string, std::string> &info,
                                 const std::map<std::string, std::string> &resources = {});
std::string xmlString(const std::string &text);

// The "kind detail" lines emitted while it lives.
class EventRecorder {
public:
    EventRecorder();
    ~EventRecorder();
    EventRecorder(const EventRecorder &) = delete;
    EventRecorder &operator=(const EventRecorder &) = delete;
    const std::vector<std::string> &events() const { return events_; }
    void clear() { events_.clear(); }

private:
    std::vector<std::string> events_;
    int token_;
};

// The user's language settings replaced for the scope: LANGUAGE as given, the others unset.
class ScopedLanguage {
public:
    explicit ScopedLanguage(const std::optional<std::string> &language);

private:
    ScopedEnv language_, all_, messages_, lang_;
};

}  // namespace vdz::test
