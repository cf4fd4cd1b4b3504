#pragma once
// The Sent Faxes window's and the notifications' words in the user's language: German when
// the user's first language of English and German is German, else English.
#include <QString>

namespace vdz::sentfaxes {

QString sfText(const char *english);

}  // namespace vdz::sentfaxes
