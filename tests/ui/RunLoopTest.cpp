// The main run loop and modal runs: work posted from other threads, timers, nested runs,
// alerts and the file chooser answered by a front end.
#include <atomic>
#include <deque>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/Panel.h"
#include "platform/ui/RunLoop.h"
#include "tests/support/TestSupport.h"

namespace vdz::uitest {
namespace {

using namespace vdz::ui;

// A front end that performs the queued user actions one per call.
class QueuedFrontEnd : public EventSource {
public:
    // Taken from the front, one per wait. An action may itself start a modal run, and that nested
    // run then takes the actions queued behind it.
    std::deque<std::function<void()>> actions;
    int asked = 0;
    void waitForNextEvent(std::optional<RunLoop::Clock::time_point>) override {
        ++asked;
        // An empty queue throws instead of waiting, so a run that nothing ends fails the test and
        // does not hang. The call is already counted in asked by then.
        if (actions.empty()) throw std::runtime_error("no more user actions");
        // The action leaves the queue before it is called, because it may start a nested run that
        // comes back into this function. Left in place, the same action would be taken again.
        auto a = std::move(actions.front());
        actions.pop_front();
        a();
    }
};

class ModalTest : public ::testing::Test {
protected:
    void SetUp() override { front = std::make_shared<QueuedFrontEnd>(); }
    // The application object is shared between tests, so the front end is taken off it here and no
    // session may be left for the next test.
    void TearDown() override {
        Application::shared().setEventSource(nullptr);
        EXPECT_TRUE(Application::shared().modalSessions().empty());
    }
    // Called by the tests that need a front end, not by SetUp, because one test runs modally
    // without any.
    void install() { Application::shared().setEventSource(front); }
    std::shared_ptr<QueuedFrontEnd> front;
};

TEST(RunLoop, WorkPostedFromOtherThreadsRunsOnTheMainThreadInOrder) {
    RunLoop &loop = RunLoop::main();
    ASSERT_TRUE(loop.isMainThread());
    constexpr int kThreads = 4, kEach = 200;
    // One list per posting thread. The lists and done need no lock as long as posted work runs on
    // the main thread; wrongThread is atomic because it is raised in just the case where that
    // fails.
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> wrongThread{0};
    int done = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                loop.post([&, t, i] {
                    if (!RunLoop::main().isMainThread()) ++wrongThread;
                    seen[t].push_back(i);
                    ++done;
                });
        });
    // Counts finished work, not wakeups, since one pass may run several items or none. It ends at
    // 4 * 200 = 800.
    while (done < kThreads * kEach) {
        loop.waitForWork(std::nullopt);
        loop.runDue();
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(wrongThread, 0);
    // Order is checked within each posting thread only: each list must read 0 to 199, while the
    // threads may interleave freely.
    for (const auto &s : seen) {
        ASSERT_EQ(s.size(), size_t(kEach));
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(s[i], i);
    }
}

TEST_F(ModalTest, AModalRunWithoutFrontEndWaitsForPostedWorkAndTimers) {
    auto window = std::make_shared<Panel>();
    int fired = 0;
    bool invalidFired = false;
    auto dead = RunLoop::main().scheduleTimer(0.001, false, [&](Timer &) { invalidFired = true; });
    dead->invalidate();
    // Repeats until its third firing, then invalidates itself, so no timer is left when
    // nextTimerDate is checked at the end. The detached thread captures nothing, so it may outlive
    // this test's locals.
    RunLoop::main().scheduleTimer(0.001, true, [&](Timer &t) {
        if (++fired == 3) {
            t.invalidate();
            // From another thread, as a resolver's outcome arrives.
            std::thread([] { RunLoop::main().post([] { Application::shared().stopModalWithCode(42); }); }).detach();
        }
    });
    EXPECT_EQ(Application::shared().runModalForWindow(window), 42);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(invalidFired);
    EXPECT_TRUE(window->isVisible());  // ending the run does not hide the window
    window->orderOut();
    EXPECT_FALSE(RunLoop::main().nextTimerDate());
}

TEST_F(ModalTest, ModalRunsNestAndStopModalEndsTheInnermost) {
    install();
    auto outer = std::make_shared<Panel>(), inner = std::make_shared<Panel>();
    outer->setTitle("outer");
    inner->setTitle("inner");
    std::vector<std::string> order;
    // Runs inside the outer run and blocks in runModalForWindow until the second action stops the
    // inner run. Only then does it stop the outer one with 7, so two waits serve both runs.
    front->actions.push_back([&] {
        EXPECT_EQ(Application::shared().modalWindow(), outer);
        order.push_back("inner begins");
        int64_t code = Application::shared().runModalForWindow(inner);
        order.push_back("inner ended " + std::to_string(code));
        Application::shared().stopModalWithCode(7);
    });
    front->actions.push_back([&] {
        EXPECT_EQ(Application::shared().modalWindow(), inner);
        EXPECT_EQ(Application::shared().modalSessions().size(), 2u);
        Application::shared().stopModal();
    });
    EXPECT_EQ(Application::shared().runModalForWindow(outer), 7);
    EXPECT_EQ(order, (std::vector<std::string>{"inner begins", "inner ended " + std::to_string(ModalResponseStop)}));
    EXPECT_EQ(front->asked, 2);
    outer->orderOut();
    inner->orderOut();
}

TEST_F(ModalTest, AlertsAnswerOneForTheDefaultButtonZeroForTheAlternate) {
    install();
    struct Case {
        std::optional<std::string> alternate, other;
        std::string press;
        int64_t answer;
    } cases[] = {
        {"Cancel", std::nullopt, "OK", AlertDefaultReturn},
        {"Cancel", std::nullopt, "Cancel", AlertAlternateReturn},
        {"Cancel", "Later", "Later", AlertOtherReturn},
        {std::nullopt, "Later", "Later", AlertOtherReturn},
    };
    for (const auto &c : cases) {
        auto alert = Alert::alertWithMessageText_defaultButton_alternateButton_otherButton_informativeText(
            "Duplicated Address Found", std::nullopt, c.alternate, c.other, "Add the same address to destinations?");
        EXPECT_EQ(alert->buttonTitles().front(), "OK");  // no default title given: "OK"
        // Capturing alert and c by reference is sound because the action runs within runModal
        // below, in the same pass of the loop. The unknown title is refused and leaves the alert
        // running for the next press.
        front->actions.push_back([&] {
            EXPECT_FALSE(alert->pressButtonWithTitle("Nope"));
            EXPECT_TRUE(alert->pressButtonWithTitle(c.press));
        });
        EXPECT_EQ(alert->runModal(), c.answer) << c.press;
        EXPECT_FALSE(alert->isRunning());
        EXPECT_FALSE(alert->pressButtonWithTitle("OK"));  // not running any more
    }
}

TEST_F(ModalTest, TheFileChooserTakesOnlyWhatItAllows) {
    install();
    vdz::test::TempDir dir;
    auto a = dir.write("a.abk", "a"), b = dir.write("b.abk", "b");
    auto chooser = OpenPanel::openPanel();
    chooser->setCanChooseFiles(true);
    chooser->setCanChooseDirectories(false);
    chooser->setAllowsMultipleSelection(false);
    chooser->setDirectoryURL(dir.path().string());
    std::vector<std::string> refusals;
    // All five attempts happen in one action: a refused choice leaves the run open, and only the
    // last one, a single existing file, ends it.
    front->actions.push_back([&] {
        std::string why;
        // In order: nothing chosen, two files while one is allowed, a folder while folders are
        // off, and a path that does not exist.
        for (const auto &paths : std::vector<std::vector<std::string>>{
                 {}, {a.string(), b.string()}, {dir.path().string()}, {(dir.path() / "missing").string()}}) {
            EXPECT_FALSE(chooser->chooseURLs(paths, &why));
            refusals.push_back(why);
        }
        EXPECT_TRUE(chooser->chooseURLs({b.string()}, &why));
    });
    EXPECT_EQ(chooser->runModal(), ModalResponseOK);
    EXPECT_EQ(chooser->URLs(), (std::vector<std::string>{b.string()}));
    ASSERT_EQ(refusals.size(), 4u);
    EXPECT_NE(refusals[1].find("one item"), std::string::npos);
    EXPECT_NE(refusals[2].find("folder"), std::string::npos);
    EXPECT_NE(refusals[3].find("no such"), std::string::npos);

    chooser->setAllowsMultipleSelection(true);
    front->actions.push_back([&] { EXPECT_TRUE(chooser->chooseURLs({a.string(), b.string()})); });
    EXPECT_EQ(chooser->runModal(), ModalResponseOK);
    EXPECT_EQ(chooser->URLs().size(), 2u);
    // The two URLs of the run before must not survive a cancelled one.
    front->actions.push_back([&] { EXPECT_TRUE(chooser->cancel()); });
    EXPECT_EQ(chooser->runModal(), ModalResponseCancel);
    EXPECT_TRUE(chooser->URLs().empty());
}

TEST_F(ModalTest, AFrontEndThatGivesUpEndsEveryRunCleanly) {
    install();
    auto outer = std::make_shared<Panel>(), inner = std::make_shared<Panel>();
    // The only action, so the inner run's first wait finds the queue empty and throws. The
    // exception passes through the inner run, this action and the outer run, and both sessions
    // have to be gone afterwards.
    front->actions.push_back([&] { Application::shared().runModalForWindow(inner); });
    EXPECT_THROW(Application::shared().runModalForWindow(outer), std::runtime_error);
    EXPECT_TRUE(Application::shared().modalSessions().empty());
    EXPECT_FALSE(Application::shared().currentModalSession());
    outer->orderOut();
    inner->orderOut();
}

}  // namespace
}  // namespace vdz::uitest
