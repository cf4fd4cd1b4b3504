/*
 * Builds the LDAP search filter that finds persons holding the fax attribute as well as groups,
 * narrowed to the typed text when there is some, which is escaped before it goes between
 * wildcards.
 */
#include <cstdio>

#include "pelmora/Directory.h"

namespace pelmora::directory {
namespace {

std::string substringAny(const std::vector<std::string> &attributes, const std::string &escaped) {
    std::string any;
    for (const auto &a : attributes) any += "(" + a + "=*" + escaped + "*)";
    return attributes.size() == 1 ? any : "(|" + any + ")";
}

}  // namespace

std::string escapeFilterValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        auto u = static_cast<unsigned char>(c);
        // Bytes beyond printable ASCII are escaped too: a UTF-8 "ü" becomes \c3\bc. The unsigned
        // copy keeps them above 0x7F.
        if (c == '*' || c == '(' || c == ')' || c == '\\' || u < 0x20 || u >= 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "\\%02x", u);
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string searchFilter(const Settings &settings, std::string_view text) {
    const Attributes &a = settings.attributes;
    // The configured filter goes in as it stands beside the presence test, both under the same
    // "&"; an empty one adds no condition.
    std::string person = "(" + a.fax + "=*)" + settings.filter;
    std::string group = "(|(objectClass=groupOfNames)(objectClass=groupOfUniqueNames))";
    if (!text.empty()) {
        std::string escaped = escapeFilterValue(text);
        std::vector<std::string> personFields = a.name;
        personFields.push_back(a.fax);
        person += substringAny(personFields, escaped);
        group += "(cn=*" + escaped + "*)";
    }
    return "(|(&" + person + ")(&" + group + "))";
}

std::string moreFoundText(size_t shown) {
    return "more than " + std::to_string(shown) + " found; type more to narrow";
}

}  // namespace pelmora::directory
