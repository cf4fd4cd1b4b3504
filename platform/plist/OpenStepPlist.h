#pragma once
// The old text form of property lists, which libplist does not read:
//   { key = value; ... }   ( value, ... )   <0fbd 7a>   "quoted \"text\"\n"   bare-word
// with // and /* */ comments. Every scalar is text (the form has no numbers, dates or truth
// values) and data stays data. Quoted text takes the escapes \a \b \f \n \r \t \v \\ \" \',
// \ooo (octal, as the code point of that value) and \Uxxxx (a UTF-16 unit; pairs combine);
// other bytes are kept as they stand.
#include <string>
#include <string_view>

#include <plist/plist.h>

namespace vdz::plist {

// The tree of one value that fills the whole text (comments and white space around it
// allowed), or nullptr with `error` naming the fault and its line.
plist_t parseOpenStep(std::string_view text, std::string *error = nullptr);

}  // namespace vdz::plist
