// The resolver's life: outcomes only through the main-thread poster, the delegate held weakly,
// the service alive until its outcome or its stop.
#include <thread>

#include <gtest/gtest.h>

#include "platform/dnssd/AvahiBackend.h"
#include "platform/dnssd/NetService.h"
#include "platform/dnssd/ScriptedBackend.h"
#include "tests/dnssd/ResolutionTestSupport.h"

using vdz::dnssd::NetService;
using vdz::dnssd::ScriptedBackend;
using vdz::dnssd::ScriptedNetService;
using vdz::dnssd::scriptedAddress;
using vdz::test::dnssd::MainQueue;

namespace {

// Counts the outcomes instead of flagging them, so a second call for the same resolution shows up
// as 2 and fails a check for 1.
struct RecordingDelegate : vdz::dnssd::NetServiceDelegate {
    // Without a queue, onMainThread keeps its initial true and says nothing about the thread the
    // calls came on.
    explicit RecordingDelegate(const MainQueue *queue = nullptr) : queue(queue) {}
    void netServiceDidResolveAddress(NetService &sender) override {
        ++resolved;
        names.push_back(sender.name());
        addressCount = sender.addresses().size();
        // Joined with the earlier value, so one call on a wrong thread leaves the flag false
        // whatever later calls do.
        if (queue) onMainThread = onMainThread && queue->onMainThread();
        // Comes after the recording, so the counts are complete before the service is stopped in
        // the middle of its own callback.
        if (stopInside) sender.stop();
    }
    void netService_didNotResolve(NetService &sender, const std::string &error) override {
        ++failed;
        names.push_back(sender.name());
        lastError = error;
        if (queue) onMainThread = onMainThread && queue->onMainThread();
    }
    const MainQueue *queue;
    int resolved = 0, failed = 0;
    size_t addressCount = 0;
    bool onMainThread = true, stopInside = false;
    std::vector<std::string> names;
    std::string lastError;
};

// GoogleTest makes a new fixture object for each test, so every test begins with a scripted
// backend that has made no service yet.
class NetServiceLife : public ::testing::Test {
protected:
    // Must come before a service is made, because the backend current at that moment decides the
    // resolver's type.
    void SetUp() override { vdz::dnssd::setBackend(backend); }
    void TearDown() override { vdz::dnssd::setBackend(nullptr); }

    // Sets the delegate before the resolution starts, so no outcome can come up without one. The
    // caller gets the only strong reference handed out here; storing the result in a weak_ptr
    // leaves the test itself owning nothing. A resolver of another type comes back as null.
    std::shared_ptr<ScriptedNetService> start(const std::shared_ptr<RecordingDelegate> &delegate) {
        auto service = NetService::initWithDomain_type_name("local.", "_ipp._tcp.", "Fax Room");
        service->setDelegate(delegate);
        service->resolveWithTimeout(5.0);
        return std::dynamic_pointer_cast<ScriptedNetService>(service);
    }

    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
};

}  // namespace

TEST_F(NetServiceLife, TheCurrentBackendMakesTheResolverAndAnEmptyOneBringsAvahiBack) {
    auto service = NetService::initWithDomain_type_name("local.", "_ipp._tcp.", "Fax Room");
    ASSERT_TRUE(std::dynamic_pointer_cast<ScriptedNetService>(service));
    EXPECT_EQ(service->domain(), "local.");
    EXPECT_EQ(service->type(), "_ipp._tcp.");
    EXPECT_EQ(service->name(), "Fax Room");
    EXPECT_EQ(backend->lastService(), service);

    vdz::dnssd::setBackend(nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<vdz::dnssd::AvahiBackend>(vdz::dnssd::currentBackend()));
}

// The queue is made only after the answer, so the outcome first has to wait without any poster.
TEST_F(NetServiceLife, AnOutcomeWaitsForAPosterAndThenRunsOnlyWhenTheMainThreadDrains) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto service = start(delegate);
    ASSERT_TRUE(service);
    EXPECT_EQ(service->timeout(), 5.0);
    service->answerAddresses({scriptedAddress("192.0.2.10")});
    EXPECT_EQ(delegate->resolved, 0) << "no poster is installed yet";

    // Making the queue is the step under test: one item is pending right after it, with no further
    // call to the service.
    MainQueue queue;
    EXPECT_EQ(queue.pending(), 1u) << "the waiting outcome goes to the poster once there is one";
    EXPECT_EQ(delegate->resolved, 0);
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(delegate->resolved, 1);
    EXPECT_EQ(delegate->addressCount, 1u);
    EXPECT_FALSE(service->isResolving());
}

TEST_F(NetServiceLife, AnAnswerFromAnotherThreadReachesTheDelegateOnTheMainThread) {
    MainQueue queue;
    auto delegate = std::make_shared<RecordingDelegate>(&queue);
    auto service = start(delegate);
    // The lambda copies the shared_ptr, so the thread has a reference of its own while it answers.
    std::thread daemonSide([service] { service->answerAddresses({scriptedAddress("2001:db8::5")}); });
    // Joining first makes the next check meaningful: the answer has certainly been given, and a
    // count of 0 can only mean that it is still queued.
    daemonSide.join();
    EXPECT_EQ(delegate->resolved, 0);
    queue.drain();
    EXPECT_EQ(delegate->resolved, 1);
    EXPECT_TRUE(delegate->onMainThread);
}

TEST_F(NetServiceLife, TheServiceKeepsItselfAliveUntilItsOutcomeAndThenLetsGo) {
    MainQueue queue;
    auto delegate = std::make_shared<RecordingDelegate>();
    // The temporary returned by start() is gone at the end of this statement, so whatever keeps
    // the service alive is not the test.
    std::weak_ptr<ScriptedNetService> weak = start(delegate);
    ASSERT_FALSE(weak.expired()) << "the resolution owns the service while it is under way";
    // The strong reference from lock() lasts only for this statement and cannot hide a service
    // that fails to let go.
    weak.lock()->answerFailure("no such service");
    queue.drain();
    EXPECT_EQ(delegate->failed, 1);
    EXPECT_EQ(delegate->lastError, "no such service");
    EXPECT_TRUE(weak.expired());
}

TEST_F(NetServiceLife, AStoppedResolutionNeverCallsTheDelegateAndLetsGo) {
    MainQueue queue;
    auto delegate = std::make_shared<RecordingDelegate>();
    std::weak_ptr<ScriptedNetService> weak;
    {
        auto service = start(delegate);
        weak = service;
        service->answerAddresses({scriptedAddress("192.0.2.10")});  // already on its way
        service->stop();
        EXPECT_TRUE(service->cancelled());
    }
    // Checked before the drain, so the outcome still sitting in the queue must not keep the
    // stopped service alive either.
    EXPECT_TRUE(weak.expired());
    queue.drain();
    // Neither count can go below 0, so a sum of 0 rules out both kinds of call.
    EXPECT_EQ(delegate->resolved + delegate->failed, 0);
}

TEST_F(NetServiceLife, AGoneDelegateIsNotCalledAndTheServiceStillEnds) {
    MainQueue queue;
    auto delegate = std::make_shared<RecordingDelegate>();
    std::weak_ptr<ScriptedNetService> weak = start(delegate);
    std::weak_ptr<RecordingDelegate> weakDelegate = delegate;
    // Drops the only strong reference the test has, before any outcome exists.
    delegate.reset();
    EXPECT_TRUE(weakDelegate.expired()) << "the service holds its delegate weakly";
    weak.lock()->expire();
    queue.drain();
    // With no delegate left to record anything, the service's release is the visible sign that the
    // resolution ended.
    EXPECT_TRUE(weak.expired());
}

TEST_F(NetServiceLife, ASecondStartWhileUnderWayIsIgnoredAndAStaleAnswerIsDropped) {
    MainQueue queue;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto service = start(delegate);
    // A different timeout makes an accepted second start visible: it would leave 1.0 where 5.0 is
    // expected, and a count of 2.
    service->resolveWithTimeout(1.0);
    EXPECT_EQ(service->resolutionsStarted(), 1);
    EXPECT_EQ(service->timeout(), 5.0);

    service->answerAddresses({scriptedAddress("192.0.2.10")});
    service->stop();
    service->resolveWithTimeout(5.0);  // a new attempt before the old answer arrives
    EXPECT_EQ(service->resolutionsStarted(), 2);
    // The first attempt's answer runs here while the second attempt is under way, so merely asking
    // whether the service is resolving could not tell the two apart.
    queue.drain();
    EXPECT_EQ(delegate->resolved, 0) << "the first attempt's answer belongs to a stopped resolution";
    // The dropped answer must not end the second attempt either; the next answer still has to
    // reach the delegate.
    EXPECT_TRUE(service->isResolving());

    service->answerAddresses({scriptedAddress("192.0.2.11")});
    queue.drain();
    EXPECT_EQ(delegate->resolved, 1);
}

TEST_F(NetServiceLife, AStopFromInsideTheDelegateCallIsHarmless) {
    MainQueue queue;
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->stopInside = true;
    std::weak_ptr<ScriptedNetService> weak = start(delegate);
    weak.lock()->answerAddresses({scriptedAddress("192.0.2.10")});
    queue.drain();
    EXPECT_EQ(delegate->resolved, 1);
    // The stop and the normal end of the resolution meet in one call here, and the service must
    // still be released.
    EXPECT_TRUE(weak.expired());
}
