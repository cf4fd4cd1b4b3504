// pdehost in a real window: the README's print gives the same transcript and print settings
// as headless; without a display and a script it stops at once; under a real X server (Xvfb,
// started here) it prints through the window and its screenshots show the window.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

TEST(PdehostWindow, NoDisplayAndNoScriptSaysSoAndStopsAtOnce) {
    vdz::test::TempDir home;
    const std::map<std::string, std::string> noDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string says;
    };
    const std::vector<Case> cases = {
        // Print opens the fax dialog, which nobody could see or answer.
        {{"--destination", "printer"}, noDisplay, "no display to show the window \"Fax Setting\" on"},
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
        char buf[32] = {};
        ssize_t n = pid > 0 ? read(fds[0], buf, sizeof buf - 1) : 0;
        close(fds[0]);
        if (n > 0) {
            pid_ = pid;
            display_ = ":" + std::string(buf, buf + n - (buf[n - 1] == '\n' ? 1 : 0));
            waitUntilItAccepts(display_.substr(1));
        } else if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    // On a loaded machine a client that connects right after the server named its display was
    // seen to be refused now and then; a connection of our own first makes sure it is there.
    void waitUntilItAccepts(const std::string &number) {
        std::string path = "/tmp/.X11-unix/X" + number;
        for (int attempt = 0; attempt < 100; ++attempt) {
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            bool accepted = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
            if (fd >= 0) close(fd);
            if (accepted) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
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

TEST(PdehostWindow, PrintsThroughTheWindowOnARealXServer) {
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    vdz::test::TempDir home, shots;
    std::string script = (sourceDir() / "samples/print-fax.json").string();
    auto args = printArgs({"--gui", "--script", script, "--screenshot-dir", shots.path().string()});
    auto env = isolated(home, {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
    auto r = vdz::test::run(args, env);
    // The platform plug-in's start is the X connection, which a loaded machine has been seen to
    // refuse once right after the server came up; a second start tells that from a real fault.
    if (r.status != 0 && r.err.find("no Qt platform plugin could be initialized") != std::string::npos) {
        vdz::test::TempDir again;
        args = printArgs({"--gui", "--script", script, "--screenshot-dir", again.path().string()});
        r = vdz::test::run(args, env);
        if (r.status == 0) fs::copy(again.path(), shots.path(), fs::copy_options::overwrite_existing);
    }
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
