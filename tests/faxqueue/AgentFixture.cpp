/*
 * Runs the session agent as a background process and lets a test follow what it says. startAgent
 * writes the script to a file, lays the caller's variables over those of agentEnv and starts the
 * process with its lines going to a file. waitToSay then polls that file, counting matches with
 * occurrences, while startScript supplies the JSON for the usual case of one recipient and Start.
 */
#include "tests/faxqueue/AgentFixture.h"

#include <thread>

namespace vdz::test {
namespace fs = std::filesystem;

// Matches don't overlap: "aaaa" holds "aa" twice. The part must not be empty, since the search
// moves on by its length and would never advance.
size_t occurrences(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

bool AgentTest::Agent::waitToSay(const std::string &text, size_t times) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // The whole file is read again each time, so the count runs from the agent's start. To
        // wait for a second occurrence, ask for 2.
        if (occurrences(said(), text) >= times) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::map<std::string, std::string> AgentTest::agentEnv(const std::string &user) const {
    auto env = scheduler_.clientEnv();
    env["CUPS_USER"] = user;
    env["HOME"] = (dir_.path() / ("home-" + user)).string();
    env["TMPDIR"] = (dir_.path() / "agent-tmp").string();
    env["LANG"] = "C";
    env["LANGUAGE"] = "en";
    env["TZ"] = "UTC";
    // No display: the model runs headless, driven by the script.
    env["DISPLAY"] = "";
    env["WAYLAND_DISPLAY"] = "";
    env["QT_QPA_PLATFORM"] = "";
    return env;
}

AgentTest::Agent AgentTest::startAgent(const std::string &user, const std::string &script, std::vector<std::string> extra,
                                       std::map<std::string, std::string> env) {
    // Numbers the files, so that two agents in one test don't share a script, lines or transcript.
    static int counter = 0;
    ++counter;
    fs::create_directories(dir_.path() / "agent-tmp");
    Agent agent;
    agent.lines = dir_.path() / ("agent-lines-" + std::to_string(counter));
    agent.transcript = dir_.path() / ("agent-transcript-" + std::to_string(counter));
    const auto scriptFile = dir_.write("agent-script-" + std::to_string(counter) + ".json", script);
    std::vector<std::string> argv = {(buildDir() / "bin" / "vuruzodoz-agent").string(), "--bundle",
                                     (buildDir() / "VuruzoDoz.plugin").string(), "--script", scriptFile.string(),
                                     "--transcript", agent.transcript.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto base = agentEnv(user);
    // The caller's values win over the defaults, which is how a test points the agent at another
    // scheduler.
    for (auto &[k, v] : env) base[k] = v;
    agent.process = std::make_unique<pelmora::test::Background>(argv, base, agent.lines.string());
    return agent;
}

// The arguments are pasted into the JSON without escaping, so a quote or backslash in them would
// break it. The steps in before go between adding the recipient and Start, and must end with a
// comma, as in {"wait": 2},.
std::string AgentTest::startScript(const std::string &name, const std::string &number, const std::string &before) {
    return R"({"steps": [{"print": true},
        {"set": "addressNameTextField", "text": ")" + name + R"("},
        {"set": "addressPhoneNumberTextField", "text": ")" + number + R"("},
        {"click": "addAddressButton"},)" + before + R"(
        {"click": "startButton"}]})";
}

}  // namespace vdz::test
