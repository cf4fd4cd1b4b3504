#pragma once
// The scheduler reads a backend's standard error line by line, and a line that starts with a
// keyword such as "ATTR:" or "PPD:" changes the queue. Texts that come from elsewhere (a
// device's answer, a job's option) are therefore put on one line before they go there.
#include <string>
#include <string_view>

namespace vdz::backend {

// The text with each control character (line ends, tabs, escapes) replaced by a space; other
// bytes, UTF-8 included, are kept.
std::string statusLineText(std::string_view text);

}  // namespace vdz::backend
