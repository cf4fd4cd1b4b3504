/*
 * Supplies the editor's words in German through Qt's translation mechanism. trText() asks the
 * application for a text under one fixed context; when installEditorTranslation() has put the
 * translator in place, that request reaches the table here, and otherwise the English text comes
 * back unchanged. A text the table lacks is still shown in English, but is also noted in a shared,
 * locked set that untranslatedTexts() hands out. The installation has to come before the windows
 * are built, because the dialogs fetch their texts while they are constructed.
 */
#include "apps/addressbook/GermanTexts.h"

#include <QCoreApplication>
#include <QMutex>
#include <QTranslator>
#include <map>
#include <set>
#include <string_view>

#include "platform/bundle/UserLanguage.h"
#include "frontends/qt/QtSession.h"
#include "frontends/qt/RefusalHint.h"

namespace vdz::addressbook {

namespace {

// trText() asks with this context and the translator answers no other, so both must use the same
// constant. It keeps the table from catching an equal word, such as "Save", that Qt asks for under
// a context of its own.
constexpr std::string_view kContext = "vdz::addressbook";

// The editor's own words, keyed by their English source text. Kept in one table beside the
// program rather than compiled from translation files, so that a build needs no translation
// tools and a missing German word is found by the tests.
const std::map<std::string_view, const char *> &german() {
    // Keys match byte for byte: "Delete", "&Delete" and "De&lete" are three texts, and a changed
    // dot or space in a caller needs the same change here. Each English text belongs in the table
    // once. The German must keep the placeholders, because callers fill them with arg(), but may
    // move them: "Created %1." becomes "%1 wurde angelegt." The & marks the shortcut letter and is
    // chosen anew for German, as in "For&mat:" and "&Format:", so two labels of one window should
    // not end up with the same letter. The keys only point at their literals, which live as long
    // as the program.
    static const std::map<std::string_view, const char *> texts = {
        {" will be imported", " werden importiert"},
        {"%1 already in the address book", "%1 schon im Adressbuch"},
        {"%1 cannot be read", "%1 kann nicht gelesen werden"},
        {"%1 not valid", "%1 ungültig"},
        {"%1 of at most %2 members", "%1 von höchstens %2 Mitgliedern"},
        {"%1 was not deleted", "%1 wurde nicht gelöscht"},
        {"%1 was not renamed", "%1 wurde nicht umbenannt"},
        {"%1 without a fax number passed over", "%1 ohne Faxnummer übergangen"},
        {"(none)", "(keine)"},
        {"(no name)", "(kein Name)"},
        {", skipped %1", ", %1 übersprungen"},
        {" ms", " ms"},
        {"192.0.2.10:8443 or [2001:db8::10]:8443", "192.0.2.10:8443 oder [2001:db8::10]:8443"},
        {"A group holds at most %1 members.", "Eine Gruppe hat höchstens %1 Mitglieder."},
        {"Add &Group...", "&Gruppe hinzufügen..."},
        {"Add &Person...", "&Person hinzufügen..."},
        {"Address Book Editor", "Adressbuch-Editor"},
        {"Address books", "Adressbücher"},
        {"Address lists (*.vcf *.vcard *.csv *.tsv);;All files (*)", "Adresslisten (*.vcf *.vcard *.csv *.tsv);;Alle Dateien (*)"},
        {"Address:", "Adresse:"},
        {"&Address:", "&Adresse:"},
        {"By the file name", "Nach dem Dateinamen"},
        {"CSV columns:", "CSV-Spalten:"},
        {"CSV &columns:", "CSV-&Spalten:"},
        {"CSV delimiter:", "CSV-Trennzeichen:"},
        {"CSV", "CSV"},
        {"CSV (*.csv)", "CSV (*.csv)"},
        {"Cannot read the file: %1.", "Die Datei kann nicht gelesen werden: %1."},
        {"Cannot save: %1.", "Speichern nicht möglich: %1."},
        {"Certificate:", "Zertifikat:"},
        {"Choose a file to import.", "Wählen Sie eine Datei zum Importieren."},
        {"Choose the file to export to.", "Wählen Sie die Datei, in die exportiert wird."},
        {"Choose the format of %1: its name ends neither in .csv nor in .vcf.",
         "Wählen Sie das Format von %1: Der Name endet weder auf .csv noch auf .vcf."},
        {"Choose...", "Auswählen..."},
        {"C&hoose...", "Aus&wählen..."},
        {"Company", "Firma"},
        {"Company Director&y...", "Firmen&verzeichnis..."},
        {"Company Directory", "Firmenverzeichnis"},
        {"Name or fax number", "Name oder Faxnummer"},
        {"&Search", "&Suchen"},
        {"Group", "Gruppe"},
        {"Copy into the Book", "In das Adressbuch kopieren"},
        {"Copy into %1", "In %1 kopieren"},
        {"more than %1 found; type more to narrow", "mehr als %1 gefunden; bitte weiter eingrenzen"},
        {"%1 found", "%1 gefunden"},
        {"%1 copied into %2, %3 already there.", "%1 in %2 kopiert, %3 schon vorhanden."},
        {"Nothing was copied: %1", "Nichts wurde kopiert: %1"},
        {"Choose the book to copy into in the window first.", "Wählen Sie zuerst im Fenster das Adressbuch, in das kopiert wird."},
        {"No company directory is set up (pelmora-abook directory setup).", "Kein Firmenverzeichnis ist eingerichtet (pelmora-abook directory setup)."},
        {"The directory server cannot be reached: %1", "Der Verzeichnisserver ist nicht erreichbar: %1"},
        {"The directory server did not answer in time: %1", "Der Verzeichnisserver hat nicht rechtzeitig geantwortet: %1"},
        {"No secure connection to the directory server: %1", "Keine sichere Verbindung zum Verzeichnisserver: %1"},
        {"The directory server refused the sign-in: %1", "Der Verzeichnisserver hat die Anmeldung abgelehnt: %1"},
        {"The search base of the directory does not exist: %1", "Die Suchbasis des Verzeichnisses existiert nicht: %1"},
        {"The directory search failed: %1", "Die Verzeichnissuche ist fehlgeschlagen: %1"},
        {"Company:", "Firma:"},
        {"&Company:", "&Firma:"},
        {"Compare this fingerprint with the one the device shows; confirm it only when they are the same.",
         "Vergleichen Sie diesen Fingerabdruck mit dem, den das Gerät zeigt; bestätigen Sie ihn nur, wenn beide gleich sind."},
        {"Connect", "Verbinden"},
        {"Co&nnect", "&Verbinden"},
        {"This Is &My Device's Certificate", "Das ist das Zertifikat &meines Geräts"},
        {"Created %1.", "%1 wurde angelegt."},
        {"Delete Address Book", "Adressbuch löschen"},
        {"Delete the address book %1 with all its persons and groups?",
         "Das Adressbuch %1 mit allen Personen und Gruppen löschen?"},
        {"Delete", "Löschen"},
        {"&Delete", "&Löschen"},
        {"De&lete Book", "Buch lö&schen"},
        {"Delete Book", "Buch löschen"},
        {"Delete Entry", "Eintrag löschen"},
        {"Deleted %1.", "%1 wurde gelöscht."},
        {"Device: %1\nCertificate: %2\nTime-out: %3 ms", "Gerät: %1\nZertifikat: %2\nZeitlimit: %3 ms"},
        {"Edit Group", "Gruppe bearbeiten"},
        {"Edit Person", "Person bearbeiten"},
        {"Edit...", "Bearbeiten..."},
        {"&Edit...", "&Bearbeiten..."},
        {"Encoding:", "Kodierung:"},
        {"&Encoding:", "&Kodierung:"},
        {"Export Addresses", "Adressen exportieren"},
        {"Export", "Exportieren"},
        {"&Export", "&Exportieren"},
        {"Export...", "Exportieren..."},
        {"E&xport...", "E&xportieren..."},
        {"Exported %1 to %2.", "%1 nach %2 exportiert."},
        {"Fax Device", "Faxgerät"},
        {"Fax Device...", "Faxgerät..."},
        {"Sen&t Faxes...", "Gesende&te Faxe..."},
        {"Fax Number", "Faxnummer"},
        {"Fax number:", "Faxnummer:"},
        {"Fa&x number:", "Fa&xnummer:"},
        {"File:", "Datei:"},
        {"&File:", "&Datei:"},
        {"Format:", "Format:"},
        {"F&ormat:", "F&ormat:"},
        {"Found from the file", "Aus der Datei erkannt"},
        {"Group of %1", "Gruppe aus %1"},
        {"Groups", "Gruppen"},
        {"Import Addresses", "Adressen importieren"},
        {"Import", "Importieren"},
        {"&Import", "&Importieren"},
        {"Import...", "Importieren..."},
        {"&Import...", "&Importieren..."},
        {"Imported ", "Importiert: "},
        {"Line", "Zeile"},
        {"Members", "Mitglieder"},
        {"Members:", "Mitglieder:"},
        {"&Members:", "&Mitglieder:"},
        {"Name of the new address book:", "Name des neuen Adressbuchs:"},
        {"Name", "Name"},
        {"Name:", "Name:"},
        {"&Name:", "&Name:"},
        {"New Address Book", "Neues Adressbuch"},
        {"New Group", "Neue Gruppe"},
        {"New Person", "Neue Person"},
        {"New name of %1:", "Neuer Name von %1:"},
        {"New", "Neu"},
        {"&New", "&Neu"},
        {"No device is set up yet.", "Es ist noch kein Gerät eingerichtet."},
        {"Note", "Notiz"},
        {"Note:", "Notiz:"},
        {"N&ote:", "N&otiz:"},
        {"Nothing was exported: %1.", "Es wurde nichts exportiert: %1."},
        {"Nothing was imported: %1.", "Es wurde nichts importiert: %1."},
        {"Password:", "Passwort:"},
        {"&Password:", "&Passwort:"},
        {"Persons", "Personen"},
        {"Preview", "Vorschau"},
        {"P&review", "&Vorschau"},
        {"Read %1 and %2 from the device.", "%1 und %2 vom Gerät gelesen."},
        {"Read Address Book", "Adressbuch lesen"},
        {"&Read Address Book", "Adressbuch &lesen"},
        {"Read as %1.", "Gelesen als %1."},
        {"Rename Address Book", "Adressbuch umbenennen"},
        {"Rename...", "Umbenennen..."},
        {"&Rename...", "&Umbenennen..."},
        {"Renamed %1 to %2.", "%1 wurde in %2 umbenannt."},
        {"Save", "Sichern"},
        {"&Save", "&Sichern"},
        {"Search", "Suchen"},
        {"Search names", "Namen suchen"},
        {"Set Up", "Einrichten"},
        {"Set &Up", "&Einrichten"},
        {"Set up the device first.", "Richten Sie zuerst das Gerät ein."},
        {"Skip entries already in the address book", "Einträge überspringen, die schon im Adressbuch sind"},
        {"S&kip entries already in the address book", "Einträge über&springen, die schon im Adressbuch sind"},
        {"Skip entries that are not valid", "Ungültige Einträge überspringen"},
        {"Skip entries that are &not valid", "&Ungültige Einträge überspringen"},
        {"Some entries are already in the address book. Skip them to import the others.",
         "Einige Einträge sind schon im Adressbuch. Überspringen Sie sie, um die anderen zu importieren."},
        {"Some entries are not valid (see why above). Skip them to import the others.",
         "Einige Einträge sind ungültig (Grund siehe oben). Überspringen Sie sie, um die anderen zu importieren."},
        {"Tab", "Tabulator"},
        {"The Device's Address Book", "Das Adressbuch des Geräts"},
        {"The address book cannot be read: %1.", "Das Adressbuch kann nicht gelesen werden: %1."},
        {"The address book was not created", "Das Adressbuch wurde nicht angelegt"},
        {"The address books cannot be listed", "Die Adressbücher können nicht aufgelistet werden"},
        {"The address books cannot be shown", "Die Adressbücher können nicht gezeigt werden"},
        {"The changes were saved.", "Die Änderungen wurden gesichert."},
        {"The columns cannot be used: %1.", "Die Spalten können nicht verwendet werden: %1."},
        {"The device %1 is set up.", "Das Gerät %1 ist eingerichtet."},
        {"The device at %1 does not answer: %2.", "Das Gerät unter %1 antwortet nicht: %2."},
        {"The device refused the password.", "Das Gerät hat das Passwort abgelehnt."},
        {"The device settings cannot be read.", "Die Geräteeinstellungen können nicht gelesen werden."},
        {"The device was not set up: %1.", "Das Gerät wurde nicht eingerichtet: %1."},
        {"The device's address book cannot be read: %1.", "Das Adressbuch des Geräts kann nicht gelesen werden: %1."},
        {"The file cannot be imported: %1.", "Die Datei kann nicht importiert werden: %1."},
        {"The first line is a header to pass over", "Die erste Zeile ist eine Kopfzeile und wird übergangen"},
        {"The group was added.", "Die Gruppe wurde hinzugefügt."},
        {"The person was added.", "Die Person wurde hinzugefügt."},
        {"This Is My Device's Certificate", "Das ist das Zertifikat meines Geräts"},
        {"Time-out:", "Zeitlimit:"},
        {"&Time-out:", "&Zeitlimit:"},
        {"a .vcf or .csv file", "eine .vcf- oder .csv-Datei"},
        {"by position, e.g. name,fax,-,company (only when the file has no header)",
         "nach Position, z. B. name,fax,-,company (nur wenn die Datei keine Kopfzeile hat)"},
        {"vCard 2.1 (older phones)", "vCard 2.1 (ältere Telefone)"},
        {"vCard 3.0", "vCard 3.0"},
        {"vCard 4.0", "vCard 4.0"},
        {"vCard", "vCard"},
        {"vCard (*.vcf)", "vCard (*.vcf)"},
        {"All files (*)", "Alle Dateien (*)"},
        {"imported", "wird importiert"},
        {"can be imported", "kann importiert werden"},
        {"%1 can be imported", "%1 können importiert werden"},
        {"%1 will be imported", "%1 werden importiert"},
        {"%1 not valid skipped", "%1 ungültige übersprungen"},
        {"%1 already in the address book skipped", "%1 schon im Adressbuch übersprungen"},
        {"\"%1\" is no numeric ADDRESS:PORT (for example 192.0.2.10:8443).",
         "„%1“ ist keine numerische ADRESSE:PORT (zum Beispiel 192.0.2.10:8443)."},
        {"Choo&se...", "Aus&wählen..."},
        {"For&mat:", "&Format:"},
        {"CSV co&lumns:", "CSV-S&palten:"},
        {"CSV &delimiter:", "CSV-&Trennzeichen:"},
        {"The first line is a &header to pass over", "Die erste Zeile ist eine Kopfzeile und wird über&gangen"},
        {"De&lete", "Lö&schen"},
        {"Fax De&vice...", "Faxg&erät..."},
        {"Address &books", "&Adressbücher"},
        {"already in the address book", "schon im Adressbuch"},
        {"skipped: already in the address book", "übersprungen: schon im Adressbuch"},
        {"skipped: %1", "übersprungen: %1"},
        {"not valid: %1", "ungültig: %1"},
        {"entry", "Eintrag"},
        {"entries", "Einträge"},
        {"person", "Person"},
        {"persons", "Personen"},
        {"group", "Gruppe"},
        {"groups", "Gruppen"},
        {"new group", "neue Gruppe"},
        {"new groups", "neue Gruppen"},
        {"member", "Mitglied"},
        {"members", "Mitglieder"},
        {"%1 is %2 characters long; it holds at most %3.", "%1 ist %2 Zeichen lang; es nimmt höchstens %3."},
        {"The name", "Der Name"},
        {"The fax number", "Die Faxnummer"},
        {"The company", "Die Firma"},
        {"The note", "Die Notiz"},
        {"The group name", "Der Gruppenname"},
        {"Exported to %1.", "Nach %1 exportiert."},
    };
    // The table is built at the first call, once even if several threads make it together, and is
    // not changed afterwards. That is why translate() can search it without taking the lock.
    return texts;
}

// Guards the set of missing texts below, which translate() fills and untranslatedTexts() reads,
// possibly from different threads. The set lies outside the translator because translate() is
// const and because the reader has no translator at hand. It keeps copies of the texts, as a
// caller's pointer need not stay valid, and a text asked for many times is held once.
QMutex missingLock;
std::set<std::string> &missing() {
    static std::set<std::string> texts;
    return texts;
}

// Answers from the table in memory instead of a loaded translation file, which is why both the
// lookup and the test for emptiness are replaced.
class GermanTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    // Qt takes a translator with no loaded file for an empty one; installTranslator() would then
    // answer false and not announce the change of language to the application.
    bool isEmpty() const override { return false; }
    // A null string means "not mine": Qt then asks the translators installed earlier and in the
    // end falls back to the source text. An empty but non-null string would count as a translation
    // and show nothing. The ignored parameters are Qt's disambiguation and plural number, so one
    // English text has one German form wherever it is used, and singular and plural need keys of
    // their own, such as "entry" and "entries".
    QString translate(const char *context, const char *sourceText, const char *, int) const override {
        // Qt's own words (its dialogs, its buttons) come from Qt's translation.
        if (!context || std::string_view(context) != kContext || !sourceText) return QString();
        // The C string is wrapped in a string_view for the search, so its characters are compared
        // and not its address.
        auto found = german().find(sourceText);
        // The table's literals are read as UTF-8, so this source has to stay in that encoding for
        // the umlauts and quotation marks to come out right.
        if (found != german().end()) return QString::fromUtf8(found->second);
        // Taken only after the table had no answer, so the usual lookup does not wait for another
        // thread.
        QMutexLocker lock(&missingLock);
        missing().insert(sourceText);
        return QString();
    }
};

}  // namespace

// Answers false and changes nothing when there is no application object yet or the user's language
// is not German; the editor then stays in English. The application therefore has to exist before
// this is called, and the call has to precede the first window, as texts already fetched are not
// fetched again.
bool installEditorTranslation() {
    auto *app = QCoreApplication::instance();
    if (!app || !vdz::bundle::userLanguageIsGerman()) return false;
    // Qt asks the translator installed last first. Ours therefore comes before Qt's, and passes on
    // whatever is not in the editor's context.
    vdz::qt::QtSession::installQtTranslation();
    // The application is the parent, so it owns the translator and deletes it at its own end.
    QCoreApplication::installTranslator(new GermanTranslator(app));
    return true;
}

// data() can serve as a C string here only because kContext views a whole literal, which ends in a
// zero byte; a string_view over part of a text would not promise that. The text is looked up anew
// at each call, so a call made before the installation gives English.
QString trText(const char *english) { return QCoreApplication::translate(kContext.data(), english); }

// The list is sorted and free of duplicates, as it comes from a set. It holds only texts that were
// really asked for while the German translator was installed: in an English session it stays empty
// whatever the table lacks, and a dialog that was not opened adds nothing.
std::vector<std::string> untranslatedTexts() {
    QMutexLocker lock(&missingLock);
    // The copy is complete before the lock is released, so the caller can use it while other texts
    // are still being added.
    return {missing().begin(), missing().end()};
}

}  // namespace vdz::addressbook
