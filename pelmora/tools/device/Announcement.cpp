/*
 * Announces a service on the local network through the Avahi daemon and tells the caller under
 * which name it was established. start sets up a client whose callbacks create an entry group and
 * publish the service, choosing another name when the wanted one is taken. The callbacks record
 * success or failure in a shared State, and waitEstablished blocks on its condition variable until
 * one of them is there or the time is up. The Announcement has to be kept for as long as the
 * service should be visible, because its destructor frees the client and with it the entry.
 */
#include "pelmora/tools/device/Announcement.h"

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

namespace pelmora::device {

struct Announcement::State {
    AvahiThreadedPoll *poll = nullptr;
    AvahiClient *client = nullptr;
    AvahiEntryGroup *group = nullptr;
    // Not fixed after start: a collision replaces it, so the name finally announced may differ
    // from the one asked for.
    std::string name;
    uint16_t port = 0;
    std::mutex mutex;
    std::condition_variable changed;
    bool established = false;
    std::string failure;

    void fail(const std::string &why) {
        std::lock_guard lock(mutex);
        failure = why;
        changed.notify_all();
    }
    void publish();
};

namespace {

void onGroup(AvahiEntryGroup *group, AvahiEntryGroupState state, void *context) {
    auto &s = *static_cast<Announcement::State *>(context);
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
        std::lock_guard lock(s.mutex);
        s.established = true;
        s.changed.notify_all();
    } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
        // Another device has the name: take the daemon's next one, as its own tools do.
        char *next = avahi_alternative_service_name(s.name.c_str());
        // The old entry has to be reset before publish adds the service again under the new name,
        // for example "Fax #2" after "Fax".
        s.name = next;
        avahi_free(next);
        avahi_entry_group_reset(group);
        s.publish();
    } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
        s.fail(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
    }
}

void onClient(AvahiClient *client, AvahiClientState state, void *context) {
    auto &s = *static_cast<Announcement::State *>(context);
    // Stored here because this callback can run before avahi_client_new has returned, and start
    // does not keep that function's result. The destructor frees the client through this field.
    s.client = client;
    // The group is made once; the test keeps a later change back to the running state from
    // creating a second one.
    if (state == AVAHI_CLIENT_S_RUNNING && !s.group) {
        s.group = avahi_entry_group_new(client, onGroup, &s);
        if (!s.group) return s.fail(avahi_strerror(avahi_client_errno(client)));
        s.publish();
    } else if (state == AVAHI_CLIENT_FAILURE) {
        s.fail(avahi_strerror(avahi_client_errno(client)));
    }
}

}  // namespace

void Announcement::State::publish() {
    int rc = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                           name.c_str(), kServiceType, nullptr, nullptr, port, nullptr);
    // A clash the client library notices at once is handled here by trying the next name; one that
    // shows up on the network later arrives in onGroup.
    if (rc == AVAHI_ERR_COLLISION) {
        char *next = avahi_alternative_service_name(name.c_str());
        name = next;
        avahi_free(next);
        return publish();
    }
    // Committing only starts the registration. Success is reported later, when onGroup sees the
    // established state.
    if (rc >= 0) rc = avahi_entry_group_commit(group);
    if (rc < 0) fail(avahi_strerror(rc));
}

std::unique_ptr<Announcement> Announcement::start(const std::string &name, uint16_t port, std::string *error) {
    std::unique_ptr<Announcement> a(new Announcement());
    a->state_ = std::make_unique<State>();
    State &s = *a->state_;
    s.name = name;
    s.port = port;
    s.poll = avahi_threaded_poll_new();
    if (!s.poll) {
        *error = "out of memory";
        return nullptr;
    }
    int rc = 0;
    // The client's first callbacks run inside avahi_client_new, before the poll's thread
    // starts, so nothing races with them.
    if (!avahi_client_new(avahi_threaded_poll_get(s.poll), AvahiClientFlags(0), onClient, &s, &rc)) {
        *error = std::string("the Avahi daemon cannot be reached: ") + avahi_strerror(rc);
        avahi_threaded_poll_free(s.poll);
        // Cleared so that the destructor, which runs when a goes out of scope, returns early and
        // doesn't free the poll a second time.
        s.poll = nullptr;
        return nullptr;
    }
    if (avahi_threaded_poll_start(s.poll) < 0) {
        *error = "the announcement's thread did not start";
        return nullptr;
    }
    return a;
}

std::string Announcement::waitEstablished(int timeoutMs, std::string *error) {
    State &s = *state_;
    std::unique_lock lock(s.mutex);
    // The condition is tested before waiting, so a result that came in before this call is not
    // missed, and waking without a result doesn't end the wait.
    s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.established || !s.failure.empty(); });
    if (s.established) {
        avahi_threaded_poll_lock(s.poll);
        std::string name = s.name;
        avahi_threaded_poll_unlock(s.poll);
        return name;
    }
    *error = s.failure.empty() ? "the Avahi daemon did not establish the service in time" : s.failure;
    return {};
}

// Returns null only if start failed. After a failure or five seconds without a result it prints a
// warning but still returns the object, so a slow daemon can establish the service later.
std::unique_ptr<Announcement> announce(const std::string &name, uint16_t port) {
    std::string error;
    auto a = Announcement::start(name, port, &error);
    std::string shown = a ? a->waitEstablished(5000, &error) : std::string();
    if (shown.empty()) {
        std::cerr << "pelmora-device: warning: not announced on the network: " << error << "\n";
        return a;
    }
    std::cout << "pelmora-device: announced as " << shown << " (" << kServiceType << ")\n";
    return a;
}

Announcement::~Announcement() {
    if (!state_ || !state_->poll) return;
    // The poll's thread must be stopped first, because it runs the callbacks that use the client
    // and State. The poll is freed last, as the client was created on it.
    avahi_threaded_poll_stop(state_->poll);
    if (state_->client) avahi_client_free(state_->client);  // frees the entry group too
    avahi_threaded_poll_free(state_->poll);
}

}  // namespace pelmora::device
