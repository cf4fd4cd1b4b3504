#pragma once
// The session agent of a user, started for real against the private scheduler: its own lines
// (standard error) and the transcript of what its user would see are files of the test.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/faxqueue/FaxQueueFixture.h"

namespace vdz::test {

class AgentTest : public FaxQueueTest {
protected:
    struct Agent {
        std::unique_ptr<pelmora::test::Background> process;
        std::filesystem::path lines, transcript;
        // What the agent said so far.
        std::string said() const { return slurp(lines); }
        // Polls the agent's lines until they hold `text` `times` times; false after 30 s.
        bool waitToSay(const std::string &text, size_t times = 1) const;
    };

    // The agent of `user` answering with the script's steps (every held job, or with --once
    // the first).
    Agent startAgent(const std::string &user, const std::string &script, std::vector<std::string> extra = {},
                     std::map<std::string, std::string> env = {});
    std::map<std::string, std::string> agentEnv(const std::string &user) const;

    // A script that gives one recipient and presses Start.
    static std::string startScript(const std::string &name, const std::string &number, const std::string &before = "");
};

size_t occurrences(const std::string &text, const std::string &part);

}  // namespace vdz::test
