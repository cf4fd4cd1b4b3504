#pragma once
// The editor's words in the windows' language: German when the user's first language of
// English and German is German (the choice the plug-in and the print dialog make), else the
// English they are written in.
#include <QString>
#include <string>
#include <vector>

namespace vdz::addressbook {

// Installs the German words, and Qt's own German words for its dialogs, on the running
// application when German is the user's language; answers whether it did.
bool installEditorTranslation();

// A text of the editor in the windows' language.
QString trText(const char *english);

// The English texts asked for so far that have no German, for the tests.
std::vector<std::string> untranslatedTexts();

}  // namespace vdz::addressbook
