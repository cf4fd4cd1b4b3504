/*
 * Blanks control bytes in place, compared as unsigned so that UTF-8 bytes are kept.
 */
#include "backend/StatusLine.h"

namespace vdz::backend {

std::string statusLineText(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = ' ';
    }
    return out;
}

}  // namespace vdz::backend
