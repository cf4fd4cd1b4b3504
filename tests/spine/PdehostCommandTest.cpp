// The host program from the outside: its command line, its answers to bad input, its output.
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using vdz::test::TempDir;

namespace {

// The program and the plug-in bundle come from the build tree, the sample printer description from
// the source tree, so the tests need a finished build but no installation.
std::string pdehost() { return (vdz::test::buildDir() / "bin" / "pdehost").string(); }
std::string bundle() { return (vdz::test::buildDir() / "VuruzoDoz.plugin").string(); }
std::string samplePPD() { return (vdz::test::sourceDir() / "samples" / "VuruzoDozFax.ppd").string(); }

// Settings and data folders point into the test's temporary home, and both display variables are
// empty, so a run depends neither on the user's own files nor on a screen. LANGUAGE is "en"
// because most tests here match English texts; the language tests overwrite it in their copy of
// the map.
std::map<std::string, std::string> quietEnv(const TempDir &home) {
    return {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home.path() / "data").string()},
            {"XDG_CONFIG_HOME", (home.path() / "config").string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
            {"LANGUAGE", "en"}, {"VDZ_SYSTEM_VERSION", "10.6.8"}};
}

// The user's part where a test looks only at the panels: Print pressed at once, as nobody
// presses it without a script or a display.
std::string pressPrint(const TempDir &home) { return home.write("press-print.json", R"({"steps": [{"print": true}]})").string(); }

}  // namespace

// Each case gives the arguments and the start of the error text they must produce. The files made
// first each break one stage: opening or parsing the printer description, loading the bundle, or
// reading the settings or the script.
TEST(PdehostCommand, BadInputIsOneClearLineAndExitTwoWithNothingWritten) {
    TempDir dir;
    fs::path out = dir.path() / "out.json";
    // Cut off after the colon. The case for it checks the message only up to "not JSON: " and
    // leaves the parser's own wording open.
    fs::path badJSON = dir.write("bad.json", "{\"a\": ");
    // Valid JSON, but the value is a number where the settings need text, so the complaint must
    // come from the check after parsing.
    fs::path notText = dir.write("nottext.json", "{\"a\": 1}");
    // Well-formed as JSON, yet beyond the largest double (about 1.8e308). The expected column 10
    // is the last digit of 1e400, counted from the opening brace as column 1.
    fs::path outOfRange = dir.write("range.json", "{\"a\":1e400}");
    // The limit is 32 levels, so the 33rd bracket is the one refused, at column 33. The great
    // depth shows that the parser stops there instead of recursing through all 100000.
    fs::path deepSettings = dir.write("deep.json", std::string(100000, '[') + std::string(100000, ']'));
    std::string deepSteps;
    for (int i = 0; i < 70000; ++i) deepSteps += "{\"a\":";
    // The outer object and the steps array are levels 1 and 2, at columns 1 and 11. Each {"a":
    // adds a level and five characters, so level 33 is the 31st of them: 12 + 30 * 5 = column 162,
    // as the case expects.
    fs::path deepScript = dir.write("deep-script.json", "{\"steps\": [" + deepSteps + "1" + std::string(70000, '}') + "]}");
    fs::path notPPD = dir.write("not.ppd", "hello\n");
    fs::path noInfo = dir.path() / "Empty.plugin";
    // A bundle folder with Contents but no Info.plist in it, so opening stops at the information
    // list.
    fs::create_directories(noInfo / "Contents");
    fs::path noEntry = dir.path() / "NoEntry.plugin";
    dir.write("NoEntry.plugin/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>x</string>"
              "<key>CFBundleExecutable</key><string>lib</string><key>NSPrincipalClass</key><string>Nobody</string>"
              "</dict></plist>");
    fs::create_directories(noEntry / "Contents" / "Linux");
    // A real shared library under the name the information list gives as executable, so that the
    // failure is the lookup of Nobody_Create, the principal class plus "_Create", and not a
    // missing or unloadable file.
    fs::copy_file(vdz::test::buildDir() / "lib" / "libvdz_text.so", noEntry / "Contents" / "Linux" / "lib",
                  fs::copy_options::overwrite_existing);

    struct Case {
        std::vector<std::string> args;
        std::string err;
        bool usage = false;  // bad usage also prints the usage line
    } cases[] = {
        {{"--title", "x"}, "pdehost: --title goes only with --printer\n", true},
        {{"--tree"}, "pdehost: --ppd or --printer is required\n", true},
        {{"--bundle", bundle(), "--ppd", samplePPD(), "--destination", "moon"},
         "pdehost: --destination must be printer, file, preview or unknown, not 'moon'\n", true},
        {{"--bundle", bundle(), "--ppd", samplePPD(), "--frobnicate", "1"}, "pdehost: unknown option --frobnicate\n", true},
        {{"--bundle", bundle(), "--ppd", (dir.path() / "missing.ppd").string()},
         "pdehost: " + (dir.path() / "missing.ppd").string() + ": Unable to open PPD file: No such file or directory\n"},
        {{"--bundle", bundle(), "--ppd", notPPD.string()},
         "pdehost: " + notPPD.string() + ": Missing asterisk in column 1 on line 1\n"},
        {{"--bundle", noInfo.string(), "--ppd", samplePPD()},
         "pdehost: " + noInfo.string() + ": no information list (Contents/Info.plist)\n"},
        {{"--bundle", noEntry.string(), "--ppd", samplePPD()},
         "pdehost: " + noEntry.string() + ": no entry symbol Nobody_Create in " + (noEntry / "Contents/Linux/lib").string() +
             "\n"},
        {{"--bundle", bundle(), "--ppd", samplePPD(), "--settings-in", badJSON.string()},
         "pdehost: " + badJSON.string() + ": not JSON: "},
        {{"--bundle", bundle(), "--ppd", samplePPD(), "--settings-in", outOfRange.string()},
         "pdehost: " + outOfRange.string() + ": not JSON: line 1, column 10: number out of range\n"},
        {{"--bundle", bundle(), "--ppd", samplePPD(), "--settings-in", deepSettings.string()},
         "pdehost: " + deepSettings.string() + ": not JSON: line 1, column 33: nested deeper than 32 levels\n"},
        {{"--bundle", bundle(), "--ppd", samplePPD(), "--script", deepScript.string()},
         "pdehost: " + deepScript.string() + ": the script is not valid JSON: line 1, column 162: nested deeper than 32 levels\n"},
        {{"--bundle", bundle(), "--ppd", samplePPD(), "--settings-in", notText.string()},
         "pdehost: " + notText.string() + ": the value of \"a\" is not text\n"},
    };
    TempDir home;
    // The same output path is added to every case and the file is never removed between them, so a
    // case that wrote it would fail its own check and those after it.
    for (auto &c : cases) {
        std::vector<std::string> argv{pdehost()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.insert(argv.end(), {"--settings-out", out.string()});
        auto r = vdz::test::run(argv, quietEnv(home));
        EXPECT_EQ(r.status, 2) << c.err;
        // A prefix comparison: substr stops at the end of a shorter text, so output that is cut
        // short or empty still shows up as a difference.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        // Counting line ends keeps the answer to one line, or two with the usage line, so extra
        // diagnostics after the expected start fail here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.usage ? 2 : 1) << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.err;
    }
}

// Help wins over whatever else is on the line: it succeeds without the otherwise required --ppd,
// and also with --frobnicate after it, which is an error in the bad input cases. The text goes to
// standard output and leaves standard error empty.
TEST(PdehostCommand, HelpPrintsTheUsageAndSucceeds) {
    TempDir home;
    const std::vector<std::vector<std::string>> lines = {
        {"--help"}, {"-h"}, {"--bundle", bundle(), "--help"}, {"-h", "--frobnicate"}};
    for (const auto &args : lines) {
        std::vector<std::string> argv{pdehost()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = vdz::test::run(argv, quietEnv(home));
        EXPECT_EQ(r.status, 0) << args.front();
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // output begins with the usage text.
        EXPECT_EQ(r.out.rfind("usage: pdehost [--bundle DIR] ", 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_EQ(r.err, "") << args.front();
    }
}

// The transcript goes to standard output through "-", which is why the panel's name, kind, keys
// and summary are looked for in r.out. Line ends are part of the patterns, so a longer value does
// not pass for the expected one.
TEST(PdehostCommand, PrintsThePanelsAnswers) {
    TempDir home;
    auto r = vdz::test::run({pdehost(), "--bundle", bundle(), "--ppd", samplePPD(), "--destination", "file",
                             "--script", pressPrint(home), "--transcript", "-"},
                            quietEnv(home));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("panel name \"Fax Settings\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("panel kind \"com.brenlo.dvk.print.pde.tavrin4710c.vuruzodoz\"\n"), std::string::npos);
    EXPECT_NE(r.out.find("panel keys ZVFaxImageQuality ZVFaxTransmissionReport ZVFaxCoverPageMode ZVFaxSenderMode\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("panel summary \"Image Quality\" = \"Fine\"\n"), std::string::npos);
}

namespace {

// Runs the sample job with the given script, which is first written into the home folder. The
// destination is left out on purpose: callers pass it in `extra`, which comes after the common
// arguments. The device address is a loopback one, so no real printer is named.
vdz::test::ProcessResult printWith(const TempDir &home, const std::string &script, const fs::path &out,
                                   const std::vector<std::string> &extra = {}) {
    fs::path scriptFile = home.write("script.json", script);
    std::vector<std::string> argv{pdehost(), "--bundle", bundle(), "--ppd", samplePPD(), "--device-uri",
                                  "socket://127.0.0.1:9100", "--script", scriptFile.string(), "--settings-out",
                                  out.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return vdz::test::run(argv, quietEnv(home));
}

// Returns the bytes as they are, without any decoding, which the tests need for texts in other
// encodings. A file that cannot be opened reads as an empty string, so the searches for entries
// then fail.
std::string readText(const fs::path &path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// A PPD that declares UTF-8 but holds Latin 1 bytes: every place of the panel shows its texts
// by the one rule, the declared encoding with U+FFFD for the bytes not valid in it.
TEST(PdehostCommand, PPDTextsFollowTheDeclaredEncodingEverywhereInThePanel) {
    TempDir home;
    std::string ppd = readText(samplePPD());
    // Changes the first occurrence only and fails when the text is not there, so an edit of the
    // sample cannot leave a test running on an unchanged description. The ASSERT leaves just this
    // lambda; the test itself runs on, already marked as failed.
    auto replace = [&ppd](const std::string &from, const std::string &to) {
        size_t at = ppd.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        ppd.replace(at, from.size(), to);
    };
    replace("*LanguageEncoding: ISOLatin1", "*LanguageEncoding: UTF-8");
    // The bytes FC, E4 and F6 are ü, ä and ö in Latin 1. None of them forms a valid UTF-8 sequence
    // with the plain letter that follows it.
    replace("*OpenGroup: ZVFaxSettings/Fax Settings", "*OpenGroup: ZVFaxSettings/Faxeinstellungen f\xFCr B\xFCro");
    replace("*OpenUI *ZVFaxImageQuality/Image Quality:", "*OpenUI *ZVFaxImageQuality/Bildqualit\xE4t:");
    replace("*ZVFaxImageQuality Fine/Fine:", "*ZVFaxImageQuality Fine/Sch\xF6n:");
    fs::path file = home.write("latin.ppd", ppd);
    auto r = vdz::test::run({pdehost(), "--bundle", bundle(), "--ppd", file.string(), "--destination", "file",
                             "--script", pressPrint(home), "--transcript", "-", "--tree"},
                            quietEnv(home));
    ASSERT_EQ(r.status, 0) << r.err;
    // U+FFFD written in UTF-8. One stands for each bad byte and the letters around it survive:
    // "f\xFCr" becomes f, U+FFFD, r.
    const std::string R = "\xEF\xBF\xBD";
    // The group's title appears as the panel name, the option's title in the summary and as a
    // label, and the choice's text in the summary and the popup. Each is checked separately, since
    // one place with its own decoding would disagree with the rest.
    EXPECT_NE(r.out.find("panel name \"Faxeinstellungen f" + R + "r B" + R + "ro\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("panel summary \"Bildqualit" + R + "t\" = \"Sch" + R + "n\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("label \"Bildqualit" + R + "t\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("items=[\"Standard\", *\"Sch" + R + "n\", \"Super Fine\", \"Photo\"]"), std::string::npos) << r.out;
    // This is what the choice would read if its byte were taken as Latin 1 in spite of the
    // declaration.
    EXPECT_EQ(r.out.find("Sch\xC3\xB6n"), std::string::npos) << "nothing decoded by another rule";
}

// The README's main job, as the demo runs it.
TEST(PdehostCommand, TheMainJobWritesTheFaxJobEntries) {
    TempDir home;
    fs::path out = home.path() / "settings.json";
    // The sample script is read from the source tree and copied into the temporary home by
    // printWith. With the printer as destination it must also carry the job through the fax window
    // that opens after Print.
    auto r = printWith(home, readText(vdz::test::sourceDir() / "samples" / "print-fax.json"), out,
                       {"--destination", "printer"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("ppd ZVFaxCoverPageMode Standard marked\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("window opened \"Fax Setting\"\n"), std::string::npos);
    // The transcript records what the windows show, so the typed password must not turn up in it
    // in quotes.
    EXPECT_EQ(r.out.find("\"1234\""), std::string::npos) << "the password is never shown";
    const std::string P = "\"com.brenlo.dvk.print.printsettings.";
    std::string settings = readText(out);
    // Entries are matched as text, key and value together with the single space after the colon,
    // so a change in how the settings are laid out fails here too. The destination count "2" goes
    // with the numbered entries Name1 and Name2. For the password only the key and the opening
    // quote are matched; the check below rules out the plain value.
    for (const std::string &entry : {P + "DFaxCoverSenderName\": \"Ann Example\"", P + "DFaxDelayedPrint\": \"1\"",
                                    P + "DFaxDelayedTime\": \"21:05\"", P + "DFaxDestinationNumber\": \"2\"",
                                    P + "DFaxDestinationName1\": \"Head Office\"",
                                    P + "DFaxDestinationPhoneNumber1\": \"0301234599\"",
                                    P + "DFaxDestinationName2\": \"Branch Office\"", P + "DFaxPassword\": \""})
        EXPECT_NE(settings.find(entry), std::string::npos) << entry << "\n" << settings;
    EXPECT_EQ(settings.find(P + "DFaxPassword\": \"1234\""), std::string::npos) << "the password is stored obscured";
}

// The exit status tells three outcomes apart: 0 for a finished job, 1 when the user stops or
// cancels, 2 when the script does not fit what happens. A script fails to fit when it names
// something that is not there, when it ends while the fax window still waits, or when steps are
// left after the job is over.
TEST(PdehostCommand, StopCancelAndScriptsThatDoNotFit) {
    struct Case {
        std::string script, destination;
        int status;
        // Only the start of the message is compared. Where it names a step, steps count from 1:
        // the answer after {"print": true} is step 2.
        std::string errStart;
    } cases[] = {
        {R"({"steps": [{"print": true}, {"click": "stopButton"}]})", "printer", 1, ""},
        {R"({"steps": [{"cancel": true}]})", "printer", 1, ""},
        {R"({"steps": []})", "file", 0, ""},
        {R"({"steps": [{"print": true}, {"answer": "No More Destination", "button": "OK"}]})", "printer", 2,
         "pdehost: script: step 2"},
        {R"({"steps": [{"print": true}]})", "printer", 2, "pdehost: script: "},
        {R"({"steps": [{"click": "startButton"}]})", "printer", 2, "pdehost: script: step 1"},
        {R"({"steps": [{"print": true}, {"click": "stopButton"}, {"click": "stopButton"}]})", "printer", 2,
         "pdehost: script: "},
        {R"({"steps": 3})", "printer", 2, "pdehost: "},
    };
    for (const auto &c : cases) {
        // A new home for each case, so that settings written by a successful one cannot be taken
        // for the output of the next.
        TempDir home;
        fs::path out = home.path() / "settings.json";
        auto r = printWith(home, c.script, out, {"--destination", c.destination});
        EXPECT_EQ(r.status, c.status) << c.script << "\n" << r.err;
        // Settings exist exactly when the job succeeded; neither a cancelled job nor a failed
        // script leaves a file behind.
        EXPECT_EQ(fs::exists(out), c.status == 0) << c.script;
        if (c.status == 2) {
            EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << c.script << "\n" << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        } else {
            // Stopping or cancelling is the user's choice and not an error, so status 1 comes
            // without a message.
            EXPECT_EQ(r.err, "") << c.script;
        }
    }
}

// The host and the plug-in take one language from the user's settings: the printer
// description's texts (its own German translations) and the plug-in's are in the same one.
TEST(PdehostCommand, ThePrinterDescriptionSpeaksThePlugInsLanguage) {
    TempDir home;
    // The first variable that is not empty decides, in the order LANGUAGE, LC_ALL, LC_MESSAGES,
    // LANG. LC_ALL "C" therefore gives English over a German LANG. In a LANGUAGE list the first
    // language that has texts wins: "fr:de" gives German, "fr:en:de" English. When nothing fits,
    // as with "xx", the result is English.
    struct Case {
        std::string language, all, messages, lang;
        bool german;
    } cases[] = {
        {"de:en", "", "", "", true},
        {"", "", "", "de_DE.UTF-8", true},
        {"", "", "de_AT.UTF-8", "en_US.UTF-8", true},
        {"fr:de", "", "", "", true},
        {"", "C", "", "de_DE.UTF-8", false},
        {"en", "", "", "de_DE.UTF-8", false},
        {"fr:en:de", "", "", "", false},
        {"xx", "", "", "", false},
        {"", "", "", "", false},
    };
    for (const auto &c : cases) {
        auto env = quietEnv(home);
        // All four variables are set in every case, if only to an empty text, so that the row
        // alone decides the language.
        env["LANGUAGE"] = c.language;
        env["LC_ALL"] = c.all;
        env["LC_MESSAGES"] = c.messages;
        env["LANG"] = c.lang;
        auto r = vdz::test::run({pdehost(), "--bundle", bundle(), "--ppd", samplePPD(), "--destination", "file",
                                 "--script", pressPrint(home), "--transcript", "-", "--tree"},
                                env);
        std::string where = c.language + "|" + c.all + "|" + c.messages + "|" + c.lang;
        ASSERT_EQ(r.status, 0) << where << r.err;
        // The PPD's texts, its translations, and the plug-in's own button.
        const std::vector<std::string> german = {"panel name \"Faxeinstellungen\"\n",
                                                 "label \"Bildqualit\xC3\xA4t\"\n",
                                                 "items=[*\"Keines\", \"Standard\", \"Ausf\xC3\xBChrlich\"]",
                                                 "\"Adressbuch \xE2\x80\xA6\""};
        const std::vector<std::string> english = {"panel name \"Fax Settings\"\n", "label \"Image Quality\"\n",
                                                  "items=[*\"None\", \"Standard\", \"Detailed\"]",
                                                  "\"Address Book...\""};
        // The expected language's texts must all be there and the other's all absent, so a panel
        // that mixes the description's texts in one language with the plug-in's in the other
        // fails.
        for (const auto &text : c.german ? german : english)
            EXPECT_NE(r.out.find(text), std::string::npos) << where << ": " << text << "\n" << r.out;
        for (const auto &text : c.german ? english : german)
            EXPECT_EQ(r.out.find(text), std::string::npos) << where << ": " << text;
    }
}

// A translation in UTF-8 is taken as it stands, whatever the PPD declares, as CUPS writes
// them; one that is not (an older PPD's) means what the PPD's own texts mean: its declared
// encoding (Latin 1 when it declares none), U+FFFD for what is not valid in a declared UTF-8.
TEST(PdehostCommand, TranslationsAreReadInTheDeclaredEncoding) {
    TempDir home;
    const std::string sample = readText(samplePPD());
    const std::string R = "\xEF\xBF\xBD";
    // The rows pair a declaration with the bytes of one translation. UTF-8 bytes under ISOLatin1
    // must not be decoded a second time, which would turn ä into two characters. Byte 80 is the
    // euro sign in the Windows encoding but a control character in Latin 1, so that row tells the
    // two apart.
    struct Case {
        std::string declared, translated, shown;
    } cases[] = {
        {"*LanguageEncoding: ISOLatin1", "Bildqualit\xE4t", "Bildqualit\xC3\xA4t"},
        {"*LanguageEncoding: ISOLatin1", "Bildqualit\xC3\xA4t", "Bildqualit\xC3\xA4t"},
        {"", "Bildqualit\xC3\xA4t", "Bildqualit\xC3\xA4t"},
        {"", "Bildqualit\xE4t", "Bildqualit\xC3\xA4t"},
        {"*LanguageEncoding: WindowsANSI", "Preis \x80", "Preis \xE2\x82\xAC"},
        {"*LanguageEncoding: UTF-8", "Bildqualit\xC3\xA4t", "Bildqualit\xC3\xA4t"},
        {"*LanguageEncoding: UTF-8", "Bildqualit\xE4t", "Bildqualit" + R + "t"},
    };
    for (const auto &c : cases) {
        // Each case starts from the untouched sample, because replace edits the text in place and
        // the next case must find the original lines again.
        std::string ppd = sample;
        auto replace = [&ppd](const std::string &from, const std::string &to) {
            size_t at = ppd.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            ppd.replace(at, from.size(), to);
        };
        // An empty declaration leaves a blank line, which gives a description that declares no
        // encoding at all.
        replace("*LanguageEncoding: ISOLatin1", c.declared);
        replace("*de.Translation ZVFaxImageQuality/Bildqualit\xC3\xA4t:", "*de.Translation ZVFaxImageQuality/" + c.translated + ":");
        fs::path file = home.write("translated.ppd", ppd);
        auto env = quietEnv(home);
        // The translation is used only when German is asked for; quietEnv asks for English.
        env["LANGUAGE"] = "de";
        auto r = vdz::test::run({pdehost(), "--bundle", bundle(), "--ppd", file.string(), "--destination", "file",
                                 "--script", pressPrint(home), "--transcript", "-", "--tree"},
                                env);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("label \"" + c.shown + "\"\n"), std::string::npos) << c.declared << "\n" << r.out;
        // Another German label, left unedited, shows that the language took effect and that a
        // badly encoded translation does not spoil its neighbours.
        EXPECT_NE(r.out.find("label \"Sendebericht\"\n"), std::string::npos) << c.declared;
    }
}
