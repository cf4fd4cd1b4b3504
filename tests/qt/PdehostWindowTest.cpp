// pdehost in a real window: the README's print gives the same transcript and print settings
// as headless; without a display and a script it stops at once; under a real X server (Xvfb,
// started here) it prints through the window and its screenshots show the window.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using vdz::test::buildDir;
using vdz::test::sourceDir;

std::vector<std::string> printArgs(const std::vector<std::string> &extra) {
    std::vector<std::string> args = {(buildDir() / "bin/pdehost").string(), "--bundle", (buildDir() / "VuruzoDoz.plugin").string(),
                                     "--ppd", (sourceDir() / "samples/VuruzoDozFax.ppd").string(), "--settings-out", "-"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::map<std::string, std::string> isolated(const vdz::test::TempDir &home, std::map<std::string, std::string> extra) {
    extra["HOME"] = home.path().string();
    extra["XDG_DATA_HOME"] = (home.path() / "data").string();
    extra["XDG_CONFIG_HOME"] = (home.path() / "config").string();
    extra["XDG_RUNTIME_DIR"] = home.path().string();
    extra["LANGUAGE"] = "en";
    return extra;
}

// Pictures that show a window have many colours; a blank or black one has one or two.
size_t coloursIn(const fs::path &png) {
    QImage image(QString::fromStdString(png.string()));
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    return colours.size();
}

TEST(PdehostWindow, ReadmePrintInAWindowEqualsHeadless) {
    vdz::test::TempDir home, shots;
    std::string script = (sourceDir() / "samples/print-fax.json").string();
    auto headless = vdz::test::run(printArgs({"--script", script}), isolated(home, {{"DISPLAY", ""}}));
    auto window = vdz::test::run(printArgs({"--gui", "--script", script, "--screenshot-dir", shots.path().string()}),
                                 isolated(home, {{"QT_QPA_PLATFORM", "offscreen"}}));
    ASSERT_EQ(headless.status, 0) << headless.err;
    ASSERT_EQ(window.status, 0) << window.err;
    EXPECT_NE(headless.out.find("\"0301234599\""), std::string::npos) << headless.out;
    EXPECT_EQ(window.out, headless.out);
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(shots.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"01-printDialog.png", "02-printDialog-closing.png", "03-faxSettingPanel.png",
                                               "04-faxSettingPanel-closing.png"}));
}

// "Device Address Book..." opens the picker on the device tab in a window as headless: Qt's
// tab widget makes its first page current while it is built, which is not a person choosing
// the PC tab. Only the device tab has the field the fourth step types into.
TEST(PdehostWindow, TheDeviceAddressBookOpensOnTheDeviceTabInAWindowAsHeadless) {
    vdz::test::TempDir home;
    fs::path script = home.write("device.json", R"({"steps": [{"print": true}, {"click": "lookUpDeviceDataButton"},
        {"answer": "Device Access Failure", "button": "OK"}, {"type": "deviceAddressSearchField", "text": "x"},
        {"click": "cancelAddressButton"}, {"click": "stopButton"}]})");
    auto args = printArgs({"--script", script.string(), "--tree", "--transcript", "-"});
    auto headless = vdz::test::run(args, isolated(home, {{"DISPLAY", ""}}));
    args.push_back("--gui");
    auto window = vdz::test::run(args, isolated(home, {{"QT_QPA_PLATFORM", "offscreen"}}));
    // The print dialogs differ (the host's own window has more to show); from the fax dialog on
    // both are the plug-in's.
    auto fromFaxDialog = [](const std::string &out) {
        auto at = out.find("window opened \"Fax Setting\"");
        return at == std::string::npos ? std::string() : out.substr(at);
    };
    EXPECT_EQ(headless.status, 1) << headless.err;
    EXPECT_EQ(window.status, 1) << window.err;
    EXPECT_NE(headless.out.find("tab \"Device Address Book\" selected"), std::string::npos) << headless.out;
    EXPECT_EQ(headless.out.find("Address Book file is none"), std::string::npos) << headless.out;
    EXPECT_FALSE(fromFaxDialog(headless.out).empty()) << headless.out;
    EXPECT_EQ(fromFaxDialog(window.out), fromFaxDialog(headless.out)) << window.err;
}

// The keys and the header click are the model's: Return presses the default button, Escape
// the cancel button, a header click sorts the list, alike in a window and headless.
TEST(PdehostWindow, KeysAndAHeaderClickActAlikeInAWindowAndHeadless) {
    vdz::test::TempDir home;
    const std::string add = R"({"set": "addressNameTextField", "text": "bob"}, {"set": "addressPhoneNumberTextField", "text": "2"},
        {"click": "addAddressButton"}, {"set": "addressNameTextField", "text": "Ann"}, {"set": "addressPhoneNumberTextField", "text": "1"},
        {"click": "addAddressButton"}, {"sort": "recipientTable", "column": 0}, {"sort": "recipientTable", "column": 0})";
    struct Case {
        std::string last;
        int status;
    } cases[] = {{R"({"key": "return"})", 0}, {R"({"key": "escape"})", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.last);
        fs::path script = home.write("keys.json", R"({"steps": [{"print": true}, )" + add + ", " + c.last + "]}");
        auto args = printArgs({"--script", script.string(), "--transcript", "-"});
        auto headless = vdz::test::run(args, isolated(home, {{"DISPLAY", ""}}));
        args.push_back("--gui");
        auto window = vdz::test::run(args, isolated(home, {{"QT_QPA_PLATFORM", "offscreen"}}));
        EXPECT_EQ(headless.status, c.status) << headless.err;
        EXPECT_EQ(window.status, c.status) << window.err;
        EXPECT_EQ(window.out, headless.out) << window.err;
        if (c.status == 0) {
            EXPECT_NE(headless.out.find("\"bob\""), std::string::npos) << headless.out;
        }
    }
}

// A step that does not fit what is on screen ends both ways with the same one line, as the
// window's player checks the control with the scripted driver's words.
TEST(PdehostWindow, AStepThatDoesNotFitFailsAlikeHeadlessAndInAWindow) {
    vdz::test::TempDir home;
    struct Case {
        const char *step, *says;
    } cases[] = {
        {R"({"click": "addAddressButton"})", "expected a button \"addAddressButton\" that is enabled (it is disabled)"},
        {R"({"type": "nowhere", "text": "1"})", "the window on top has no control \"nowhere\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        fs::path script = home.write("script.json", std::string(R"({"steps": [{"print": true}, )") + c.step + "]}");
        auto headless = vdz::test::run(printArgs({"--script", script.string()}), isolated(home, {{"DISPLAY", ""}}));
        auto window = vdz::test::run(printArgs({"--gui", "--script", script.string()}), isolated(home, {{"QT_QPA_PLATFORM", "offscreen"}}));
        EXPECT_EQ(headless.status, 2);
        EXPECT_EQ(window.status, 2);
        EXPECT_NE(headless.err.find(std::string("step 2 ") + "{"), std::string::npos) << headless.err;
        EXPECT_NE(headless.err.find(c.says), std::string::npos) << headless.err;
        EXPECT_NE(headless.err.find("showing window \"Fax Setting\""), std::string::npos) << headless.err;
        auto lastLine = [](const std::string &err) {
            auto at = err.rfind("pdehost: script:");
            return at == std::string::npos ? std::string() : err.substr(at);
        };
        EXPECT_EQ(lastLine(window.err), lastLine(headless.err)) << window.err;
    }
}

TEST(PdehostWindow, NoDisplayAndNoScriptSaysSoAndStopsAtOnce) {
    vdz::test::TempDir home;
    const std::map<std::string, std::string> noDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string says;
    };
    const std::vector<Case> cases = {
        // Nobody could see the print dialog or press its Print: nothing is shown or pressed,
        // whichever the destination.
        {{"--destination", "printer"}, noDisplay, "no display to show the print dialog on"},
        {{"--destination", "file"}, noDisplay, "no display to show the print dialog on"},
        {{"--destination", "preview"}, noDisplay, "no display to show the print dialog on"},
        {{}, {{"QT_QPA_PLATFORM", "offscreen"}}, "no display a person can see (QT_QPA_PLATFORM=offscreen)"},
        {{"--gui"}, noDisplay, "--gui needs a display"},
        {{"--gui"}, {{"QT_QPA_PLATFORM", "offscreen"}}, "--gui without a script needs a display a person can see"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        fs::path out = home.path() / "settings.json";
        auto args = printArgs(c.args);
        *std::find(args.begin(), args.end(), "-") = out.string();  // the settings would go to a file
        auto r = vdz::test::run(args, isolated(home, c.env));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");  // no transcript of panels nobody saw
        EXPECT_FALSE(fs::exists(out));
    }
}

// An X server of its own on a free display number, ended with the test.
class Xvfb {
public:
    Xvfb() {
        // A display number of this process's own range, so that test runs side by side on one
        // machine do not meet on the same server; the next one when it is taken.
        int first = 100 + static_cast<int>(getpid() % 400) * 2;
        for (int n = first; n < first + 8 && display_.empty(); ++n) start(n);
    }

private:
    void start(int number) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]), display = ":" + std::to_string(number);
            // No reset when a client leaves: a server that resets just as pdehost connects
            // refuses it.
            execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                   "1280x1024x24", nullptr);
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the display number once it takes connections, and nothing when it fails.
        // It writes the number and the line's end separately and stops for good when the second
        // write finds the pipe closed, so the pipe stays open until the whole line is read.
        std::string line;
        char c = 0;
        while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        close(fds[0]);
        if (!line.empty() && c == '\n') {
            pid_ = pid;
            display_ = ":" + line;
        } else if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

public:
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string &display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A program of the test's own, started in the background with its output in files, ended
// with the test when it is still running.
class Started {
public:
    Started(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env, const fs::path &out,
            const fs::path &err) {
        auto environment = vdz::test::environmentWith(env);
        pid_ = fork();
        if (pid_ == 0) {
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char *> args, envp;
            for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            for (const auto &v : environment) envp.push_back(const_cast<char *>(v.c_str()));
            envp.push_back(nullptr);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
    }
    ~Started() { stop(); }
    // Its exit status once it ended, waiting up to `patience` (generous: it only ends a
    // test whose program would wait for ever); nothing when it is still running.
    std::optional<int> finished(std::chrono::seconds patience) {
        for (auto until = std::chrono::steady_clock::now() + patience; pid_ > 0;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > until) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A person at an X server with a window manager: pdehost in a real window, driven by key
// presses only, the window manager's own keys included.
class AtTheKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
        env = isolated(home, {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
        wm = std::make_unique<Started>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, env, home.path() / "wm.out",
                                       home.path() / "wm.err");
        // The window manager is there once it owns the screen's selection.
        for (int i = 0; i < 200 && xdotool({"search", "--class", "openbox"}).status != 0 &&
                        vdz::test::run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, env).out.find("window id") == std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    vdz::test::ProcessResult xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/xdotool");
        return vdz::test::run(args, env);
    }
    // Waits until `count` shown windows have the title, and answers the last of them.
    std::string windowTitled(const std::string &title, size_t count = 1) {
        for (int i = 0; i < 400; ++i) {
            auto r = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
            if (std::count(r.out.begin(), r.out.end(), '\n') >= static_cast<long>(count)) {
                std::string last = r.out.substr(0, r.out.size() - 1);
                return last.substr(last.rfind('\n') + 1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "no window \"" << title << "\" (" << count << ")";
        return {};
    }
    void keys(const std::string &window, const std::vector<std::string> &names) {
        xdotool({"windowactivate", "--sync", window});
        for (const auto &k : names) xdotool({"key", "--clearmodifiers", k});
    }
    Xvfb x;
    vdz::test::TempDir home;
    std::map<std::string, std::string> env;
    std::unique_ptr<Started> wm;
};

// "No Recipient Specified" closed with the window manager's Alt+F4 answers as its only
// button: the fax dialog is back, and Escape (Stop) ends the print.
TEST_F(AtTheKeyboard, AnAlertClosedByTheWindowManagerAnswersItsOnlyButton) {
    Started pdehost(printArgs({}), env, home.path() / "out", home.path() / "err");
    keys(windowTitled("Print"), {"Return"});
    std::string fax = windowTitled("Fax Setting");
    keys(fax, {"Return"});
    std::string alert = windowTitled("Fax Setting", 2);
    ASSERT_NE(alert, fax);
    keys(alert, {"alt+F4"});
    // Back in the fax dialog, which takes keys again.
    for (int i = 0; i < 200 && xdotool({"search", "--onlyvisible", "--name", "^Fax Setting$"}).out.size() > fax.size() + 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    keys(fax, {"Escape"});
    auto status = pdehost.finished(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "pdehost still waits: " << readFile(home.path() / "err");
    EXPECT_EQ(*status, 1) << readFile(home.path() / "err");
    EXPECT_NE(readFile(home.path() / "out").find("print stopped"), std::string::npos) << readFile(home.path() / "out");
}

// A fax printed by keys alone: Return prints, the fields are typed, Add is its access key,
// Return starts.
TEST_F(AtTheKeyboard, AFaxIsPrintedWithTheKeyboardAlone) {
    Started pdehost(printArgs({}), env, home.path() / "out", home.path() / "err");
    keys(windowTitled("Print"), {"Return"});
    std::string fax = windowTitled("Fax Setting");
    xdotool({"windowactivate", "--sync", fax});
    xdotool({"type", "--delay", "30", "Head Office"});
    xdotool({"key", "Tab"});
    xdotool({"type", "--delay", "30", "0301234567"});
    xdotool({"key", "alt+a"});
    // The focus is back in Name for the next one.
    xdotool({"type", "--delay", "30", "Branch"});
    xdotool({"key", "Tab"});
    xdotool({"type", "--delay", "30", "0401112233"});
    xdotool({"key", "alt+a"});
    xdotool({"key", "Return"});
    auto status = pdehost.finished(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "pdehost still waits: " << readFile(home.path() / "err");
    EXPECT_EQ(*status, 0) << readFile(home.path() / "err");
    std::string out = readFile(home.path() / "out");
    EXPECT_NE(out.find("\"com.brenlo.dvk.print.printsettings.DFaxDestinationNumber\": \"2\""), std::string::npos) << out;
    EXPECT_NE(out.find("0401112233"), std::string::npos) << out;
}

TEST(PdehostWindow, PrintsThroughTheWindowOnARealXServer) {
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    vdz::test::TempDir home, shots;
    std::string script = (sourceDir() / "samples/print-fax.json").string();
    auto args = printArgs({"--gui", "--script", script, "--screenshot-dir", shots.path().string()});
    auto env = isolated(home, {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
    auto r = vdz::test::run(args, env);
    ASSERT_EQ(r.status, 0) << "on display " << x.display() << ": " << r.err;
    EXPECT_NE(r.out.find("print goes on"), std::string::npos);
    EXPECT_NE(r.out.find("\"com.brenlo.dvk.print.printsettings.DFaxDestinationNumber\": \"2\""), std::string::npos) << r.out;
    // On a real server a window's first picture waits for its first paint, which may come after
    // a picture of another window; each window is looked for by its name, not its number.
    auto mostColoursOf = [&](const std::string &window) {
        size_t most = 0;
        for (const auto &e : fs::directory_iterator(shots.path()))
            if (e.path().filename().string().find(window) != std::string::npos) most = std::max(most, coloursIn(e.path()));
        return most;
    };
    EXPECT_GT(mostColoursOf("printDialog"), 8u);
    EXPECT_GT(mostColoursOf("faxSettingPanel"), 8u);
}

}  // namespace
