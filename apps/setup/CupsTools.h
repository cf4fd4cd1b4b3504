#pragma once
// The scheduler's own command-line tools (lpadmin, cupsctl, lpstat), run without a shell so
// that no name or address given to vuruzodoz-setup can change what they do.
#include <map>
#include <string>
#include <vector>

namespace vdz::setup {

struct ToolResult {
    int status = -1;     // exit status; -1 when the tool did not run or did not end normally
    std::string output;  // standard output and standard error together
};

ToolResult runTool(const std::vector<std::string> &argv);

// The scheduler's settings as cupsctl lists them (name to value).
std::map<std::string, std::string> readServerSettings(ToolResult *result = nullptr);

// The last line a tool wrote, without its program name: what to show in one line.
std::string lastLine(const std::string &output);

}  // namespace vdz::setup
