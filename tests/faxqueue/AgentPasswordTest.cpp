// The session agent and a device that needs its password: the queue asks for it as the job's
// auth-info (auth-info-required username,password), and the agent gives it from the fax dialog.
#include <gtest/gtest.h>

#include "tests/faxqueue/AgentFixture.h"

namespace vdz::test {
namespace {

using json = nlohmann::json;

class AgentPasswordTest : public AgentTest {
protected:
    void SetUp() override {
        startDeviceAndQueue("1234");
        auto r = scheduler_.client({"/usr/sbin/lpadmin", "-p", "fax", "-o", "auth-info-required=username,password"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

TEST_F(AgentPasswordTest, APhoneJobIsHeldForThePasswordAndSentToItsNumberAfterTheAgentsDialog) {
    const int id = lp(pdf(), "alice", {"phone=0301234"});
    auto held = waitUntilHeld(id, "");
    ASSERT_TRUE(held);
    ASSERT_EQ(held->state, kHeld) << held->message;
    EXPECT_NE(held->reasons.find("cups-held-for-authentication"), std::string::npos) << held->reasons;
    EXPECT_TRUE(storedJobs().empty());

    // The number is in the dialog's list already; the user gives the password alone.
    auto agent = startAgent("alice", R"({"steps": [{"print": true},
        {"set": "passwordTextField", "text": "1234"}, {"click": "startButton"}]})", {"--once"});
    EXPECT_EQ(agent.process->wait(), 0) << agent.said() << scheduler_.errorLog();
    EXPECT_NE(agent.said().find("the device needs its password; the fax dialog opens"), std::string::npos) << agent.said();
    auto stored = waitForStored(1);
    ASSERT_EQ(stored.size(), 1u) << agent.said() << scheduler_.errorLog();
    EXPECT_EQ(stored[0]["recipients"], json::parse(R"([{"name": "0301234", "number": "0301234"}])"));
}

TEST_F(AgentPasswordTest, AJobWithoutRecipientsIsSentWithOneDialogGivingRecipientsAndPassword) {
    const int id = lp(text(), "alice");
    ASSERT_TRUE(waitUntilHeld(id));
    auto agent = startAgent("alice", startScript("Head Office", "0301234567", R"({"set": "passwordTextField", "text": "1234"},)"),
                            {"--once"});
    EXPECT_EQ(agent.process->wait(), 0) << agent.said() << scheduler_.errorLog();
    auto stored = waitForStored(1);
    ASSERT_EQ(stored.size(), 1u) << agent.said() << scheduler_.errorLog();
    EXPECT_EQ(stored[0]["recipients"], json::parse(R"([{"name": "Head Office", "number": "0301234567"}])"));
    EXPECT_EQ(occurrences(agent.said(), "the fax dialog opens"), 1u) << agent.said();
    EXPECT_NE(agent.said().find("the device password given in its fax dialog goes with it"), std::string::npos) << agent.said();
}

}  // namespace
}  // namespace vdz::test
