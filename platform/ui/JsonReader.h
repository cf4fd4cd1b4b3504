#pragma once
// Reading JSON that comes from outside the program (scripts, layouts, print settings files).
//
// Every walk over a parsed document here is recursive (copies, dumps, the layout loader), so
// the depth of nesting is limited before anything walks the document: the parser itself
// keeps no call stack per level, and the limit is checked while it reads. A document deeper
// than its limit is refused like any other bad text.
//
// The error is one line that names the line, the column and the kind of fault, and never
// repeats the text: a script may hold a password being typed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vdz::ui {

// Levels of nesting (an array or object inside the top-level one counts as two). A script
// needs 4 and a print settings file 1; a layout needs two levels per view in its view tree.
inline constexpr size_t kScriptMaxDepth = 32;
inline constexpr size_t kSettingsMaxDepth = 32;
inline constexpr size_t kLayoutMaxDepth = 128;

// The document, or nullopt and *error = "line L, column C: KIND".
std::optional<nlohmann::json> readJson(std::string_view text, size_t maxDepth, std::string *error);

}  // namespace vdz::ui
