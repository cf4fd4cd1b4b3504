#include "pdehost/PrinterDescription.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include <strings.h>

#include <cups/transcode.h>

#include "platform/text/TextEncoding.h"

namespace pdehost {

void PPDCloser::operator()(ppd_file_t *ppd) const {
    if (ppd) ppdClose(ppd);
}

namespace {

// Rewrites a fixed text field of the PPD as valid UTF-8 within its size, cut only between
// characters.
template <size_t N>
void makeUTF8(char (&field)[N]) {
    std::string_view bytes(field, strnlen(field, N));
    if (vdz::text::isValidUTF8(bytes)) return;
    std::string text = vdz::text::withReplacementCharacters(bytes);
    size_t length = std::min(text.size(), N - 1);
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

void makeGroupUTF8(ppd_group_t &group) {
    makeUTF8(group.text);
    for (int i = 0; i < group.num_options; ++i) {
        ppd_option_t &option = group.options[i];
        makeUTF8(option.text);
        for (int j = 0; j < option.num_choices; ++j) makeUTF8(option.choices[j].text);
    }
    for (int i = 0; i < group.num_subgroups; ++i) makeGroupUTF8(group.subgroups[i]);
}

// The code of a PPD's own language as "LanguageVersion" names it.
std::string ownLanguageCode(const ppd_file_t &ppd) {
    static const std::pair<const char *, const char *> names[] = {
        {"English", "en"}, {"German", "de"},  {"French", "fr"},     {"Italian", "it"},   {"Spanish", "es"},
        {"Dutch", "nl"},   {"Danish", "da"},  {"Swedish", "sv"},    {"Norwegian", "no"}, {"Finnish", "fi"},
        {"Polish", "pl"},  {"Czech", "cs"},   {"Portuguese", "pt"}, {"Russian", "ru"},   {"Japanese", "ja"},
        {"Chinese", "zh"}, {"Korean", "ko"}};
    // Without "LanguageVersion" a PPD is in English.
    std::string name = ppd.lang_version && *ppd.lang_version ? ppd.lang_version : "English";
    for (const auto &[full, code] : names)
        if (strcasecmp(name.c_str(), full) == 0) return code;
    return {};
}

// libcups keeps a PPD's translations for one language only, the one it takes from the C
// library's locale for messages or, in the C locale, from the environment (LC_MESSAGES, even
// empty, before LC_ALL and LANG); and ppdLocalize asks it again. For the open and the
// localisation that language is the chosen one, and afterwards everything is as it was. The
// host opens its PPD before it starts any thread, so nothing else reads the locale or the
// environment meanwhile.
class LibcupsLanguage {
public:
    explicit LibcupsLanguage(const std::string &language) {
        if (const char *l = std::setlocale(LC_MESSAGES, nullptr)) locale_ = l;
        std::setlocale(LC_MESSAGES, "C");
        for (auto &[name, value] : saved_) {
            if (const char *v = std::getenv(name)) value = v;
            setenv(name, language.c_str(), 1);
        }
    }
    ~LibcupsLanguage() {
        for (const auto &[name, value] : saved_) {
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
        if (locale_) std::setlocale(LC_MESSAGES, locale_->c_str());
    }
    LibcupsLanguage(const LibcupsLanguage &) = delete;
    LibcupsLanguage &operator=(const LibcupsLanguage &) = delete;

private:
    std::optional<std::string> locale_;
    std::pair<const char *, std::optional<std::string>> saved_[2] = {{"LC_MESSAGES", {}}, {"LC_ALL", {}}};
};

// libcups converts a PPD's own texts from the 8-bit encoding it declares (Latin 1 when it
// declares none) but hands its translations over as the bytes stand: CUPS writes them in
// UTF-8 whatever the PPD declares, and a translation that is UTF-8 is taken so. Older PPDs
// wrote them in the declared encoding; a translation of `language` that is not UTF-8 is
// converted from it, so that a translated text and an untranslated one mean the same bytes.
void decodeTranslations(ppd_file_t &ppd, const std::string &language) {
    static const std::pair<const char *, cups_encoding_t> encodings[] = {
        {"ISOLatin1", CUPS_ISO8859_1},     {"ISOLatin2", CUPS_ISO8859_2},  {"ISOLatin5", CUPS_ISO8859_5},
        {"WindowsANSI", CUPS_WINDOWS_1252}, {"MacStandard", CUPS_MAC_ROMAN}, {"JIS83-RKSJ", CUPS_JIS_X0213}};
    ppd_attr_t *declared = ppdFindAttr(&ppd, "LanguageEncoding", nullptr);
    std::optional<cups_encoding_t> encoding;
    if (!declared || !declared->value) encoding = CUPS_ISO8859_1;
    else
        for (const auto &[name, e] : encodings)
            if (std::strcmp(declared->value, name) == 0) encoding = e;
    // UTF-8, or what libcups takes as UTF-8: the pass over every text mends it.
    if (!encoding) return;
    // libcups takes the translations of the language with or without a region ("de",
    // "de_CH"), and of a region it adds to some ("zh" as "zh_CN").
    std::string bare = language.substr(0, language.find('_'));
    for (int i = 0; i < ppd.num_attrs; ++i) {
        ppd_attr_t &attr = *ppd.attrs[i];
        std::string_view name(attr.name);
        size_t dot = name.find('.');
        if (dot == std::string_view::npos || !attr.text[0]) continue;
        std::string_view head = name.substr(0, dot);
        if (head != bare && head.substr(0, bare.size() + 1) != bare + "_") continue;
        if (vdz::text::isValidUTF8(std::string_view(attr.text, strnlen(attr.text, sizeof attr.text)))) continue;
        char utf8[sizeof attr.text];
        if (cupsCharsetToUTF8(reinterpret_cast<cups_utf8_t *>(utf8), attr.text, sizeof utf8, *encoding) < 0) continue;
        std::memcpy(attr.text, utf8, sizeof utf8);
    }
}

PPDHandle openFile(const std::string &path, std::string *error) {
    errno = 0;
    PPDHandle ppd(ppdOpenFile(path.c_str()));
    if (!ppd) {
        int line = 0;
        ppd_status_t status = ppdLastError(&line);
        if (status == PPD_FILE_OPEN_ERROR)
            *error = std::string(ppdErrorString(status)) + ": " + std::strerror(errno ? errno : ENOENT);
        else
            *error = std::string(ppdErrorString(status)) + " on line " + std::to_string(line);
    }
    return ppd;
}

}  // namespace

std::optional<std::string> translationFor(const ppd_file_t &ppd, const std::vector<std::string> &languages) {
    std::vector<std::string> offered;
    if (ppd_attr_t *attr = ppdFindAttr(const_cast<ppd_file_t *>(&ppd), "cupsLanguages", nullptr); attr && attr->value) {
        std::istringstream in(attr->value);
        for (std::string language; in >> language;) offered.push_back(language);
    }
    std::string own = ownLanguageCode(ppd);
    for (const auto &language : languages) {
        if (language == own) return std::nullopt;
        if (std::find(offered.begin(), offered.end(), language) != offered.end()) return language;
    }
    return std::nullopt;
}

PPDHandle openPrinterDescription(const std::string &path, const std::vector<std::string> &languages,
                                 std::string *error) {
    PPDHandle ppd = openFile(path, error);
    if (!ppd) return nullptr;
    // Which translations the PPD has is known once it is open; libcups keeps only those of
    // the language it is opened in, so the PPD is opened again in the chosen one.
    if (auto language = translationFor(*ppd, languages)) {
        LibcupsLanguage chosen(*language);
        ppd = openFile(path, error);
        if (!ppd) return nullptr;
        decodeTranslations(*ppd, *language);
        ppdLocalize(ppd.get());
    }
    // Every text the panels show is UTF-8 from here on. libcups has converted the texts of a
    // PPD in an 8-bit encoding from the one it declares (Latin 1 when it declares none);
    // bytes that are not valid in a declared UTF-8 are shown as U+FFFD, the same in every
    // place, rather than guessed at in one place and dropped in another.
    for (int i = 0; i < ppd->num_groups; ++i) makeGroupUTF8(ppd->groups[i]);
    ppdMarkDefaults(ppd.get());
    return ppd;
}

}  // namespace pdehost
