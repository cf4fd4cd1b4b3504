/*
 * Translates the English wording of the window and the notifications, with the English string
 * itself as the key. sfText() settles the language once per process, then looks each text up in a
 * table built on first use. A text without an entry comes back in English.
 */
#include "apps/sentfaxes/SentFaxesTexts.h"

#include <map>
#include <string_view>

#include "platform/bundle/UserLanguage.h"

namespace vdz::sentfaxes {
namespace {

const std::map<std::string_view, const char *> &german() {
    // The keys compare by their characters, not by address, so a key must match the string at the
    // call exactly, with its "&" and "%1"; change the English in one place only and the German
    // user sees English. The views point at string literals, which last as long as the program.
    // The lower-case status words are looked up with what pelmora::transmissionName() returns.
    static const std::map<std::string_view, const char *> texts = {
        {"Sent Faxes", "Gesendete Faxe"},
        {"Device &password:", "Geräte&kennwort:"},
        {"&Show Faxes", "Faxe &anzeigen"},
        {"Only &failed", "Nur &fehlgeschlagene"},
        {"Send &Again", "&Erneut senden"},
        {"&Cancel Fax", "Fax a&bbrechen"},
        {"Received", "Empfangen"},
        {"Document", "Dokument"},
        {"Sender", "Absender"},
        {"Recipients", "Empfänger"},
        {"Name", "Name"},
        {"Number", "Nummer"},
        {"Status", "Status"},
        {"Tries", "Versuche"},
        {"Pages", "Seiten"},
        {"Reason", "Grund"},
        {"pending", "wartet"},
        {"processing", "wird gesendet"},
        {"completed", "gesendet"},
        {"canceled", "abgebrochen"},
        {"aborted", "fehlgeschlagen"},
        {"%1 of %2 sent", "%1 von %2 gesendet"},
        {"failed: %1", "fehlgeschlagen: %1"},
        {"to be sent at %1", "wird um %1 gesendet"},
        {"Reading the device's faxes...", "Die Faxe des Geräts werden gelesen..."},
        {"%1 faxes", "%1 Faxe"},
        {"1 fax", "1 Fax"},
        {"Type the device password.", "Geben Sie das Gerätekennwort ein."},
        {"The device refused the password.", "Das Gerät hat das Kennwort abgelehnt."},
        {"Cannot read the device's faxes: %1", "Die Faxe des Geräts können nicht gelesen werden: %1"},
        {"No recipient of this fax failed; choose the recipients to send it to again.",
         "Kein Empfänger dieses Faxes ist fehlgeschlagen; wählen Sie die Empfänger, an die es erneut gehen soll."},
        {"Sending again to %1.", "Wird erneut gesendet an %1."},
        {"Canceled what was not sent yet.", "Was noch nicht gesendet war, ist abgebrochen."},
        {"Cannot do that: %1", "Das geht nicht: %1"},
        {"The device keeps no fax %1.", "Das Gerät hat kein Fax %1."},
        {"Fax sent", "Fax gesendet"},
        {"Fax partly sent", "Fax teilweise gesendet"},
        {"Fax not sent", "Fax nicht gesendet"},
        {"Fax waits for the device password", "Fax wartet auf das Gerätekennwort"},
        {"Show", "Anzeigen"},
        {"\"%1\" was sent to all recipients.", "„%1“ wurde an alle Empfänger gesendet."},
        {"\"%1\": %2", "„%1“: %2"},
        {"\"%1\" is held until the device password is given.", "„%1“ wird angehalten, bis das Gerätekennwort angegeben ist."},
    };
    return texts;
}

}  // namespace

QString sfText(const char *english) {
    // Asked on the first call only, so a change of language shows after the next start.
    static const bool inGerman = vdz::bundle::userLanguageIsGerman();
    if (inGerman) {
        auto it = german().find(english);
        if (it != german().end()) return QString::fromUtf8(it->second);
    }
    // Reached by every text of an English session, and by a German one for a text the table lacks.
    return QString::fromUtf8(english);
}

}  // namespace vdz::sentfaxes
