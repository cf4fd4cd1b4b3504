/*
 * Searches the local network through Avahi for one DNS-SD service type, settles on a single name
 * and resolves it to a numeric address and port. discoverDevice drives both steps on one simple
 * poll, in one thread: while the poll is iterated, onBrowse and onResolve write into a Browse or
 * Resolve on its stack, and the wait loop reads that state to know when to stop. Browsing ends
 * before resolving starts, so the names no longer change once one is chosen. Each step has its own
 * time limit, and a step that yields nothing leaves its reason in the error text.
 */
#include "apps/setup/Discovery.h"

#include <arpa/inet.h>

#include <sys/time.h>

#include <functional>
#include <set>
#include <vector>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/timeval.h>

namespace vdz::setup {
namespace {

// Being a set, names counts a device once even when it is announced on several interfaces or over
// both IPv4 and IPv6; otherwise one device could look like several.
struct Browse {
    AvahiSimplePoll *poll = nullptr;
    std::set<std::string> names;
    bool allForNow = false;
    std::string failure;
};

// done with an empty found means the resolver answered without a usable address, which is
// different from no answer yet.
struct Resolve {
    AvahiSimplePoll *poll = nullptr;
    std::optional<FoundDevice> found;
    bool done = false;
};

// discoverDevice does not pass AVAHI_CLIENT_NO_FAIL, so a missing daemon already makes
// avahi_client_new return null and need not be noticed here.
void onClient(AvahiClient *, AvahiClientState, void *) {}

void onBrowse(AvahiServiceBrowser *, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char *name,
              const char *, const char *, AvahiLookupResultFlags, void *context) {
    auto &b = *static_cast<Browse *>(context);
    // Only the NEW and REMOVE cases use name, since the other events are about the search as a
    // whole and carry no service.
    switch (event) {
        case AVAHI_BROWSER_NEW:
            b.names.insert(name);
            break;
        case AVAHI_BROWSER_REMOVE:
            b.names.erase(name);
            break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
            b.allForNow = true;
            break;
        case AVAHI_BROWSER_FAILURE:
            b.failure = "the search for devices failed";
            break;
        default:
            break;
    }
}

void onResolve(AvahiServiceResolver *, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char *name,
               const char *, const char *, const char *, const AvahiAddress *address, uint16_t port, AvahiStringList *,
               AvahiLookupResultFlags, void *context) {
    auto &r = *static_cast<Resolve *>(context);
    if (event == AVAHI_RESOLVER_FOUND && address) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        // A link-local IPv6 address needs its interface, which a device URI cannot carry
        // reliably; an IPv4 answer is asked for first, so this is the rare case.
        r.found = FoundDevice{name, text, port};
    }
    // Set on failure too, so that the wait ends at once instead of running out its time.
    r.done = true;
}

// Only marks the time as up: a poll told to quit cannot be run again, and it runs once per step.
void timedOut(AvahiTimeout *, void *context) { *static_cast<bool *>(context) = true; }

}  // namespace

// error is written without a null check, so the caller must pass a valid string; a successful
// search leaves it untouched.
std::optional<FoundDevice> discoverDevice(const std::optional<std::string> &name, int timeoutMs, std::string *error) {
    auto refuse = [&](const std::string &why) -> std::optional<FoundDevice> {
        *error = why;
        return std::nullopt;
    };
    AvahiSimplePoll *poll = avahi_simple_poll_new();
    if (!poll) return refuse("out of memory");
    int avahiError = 0;
    AvahiClient *client =
        avahi_client_new(avahi_simple_poll_get(poll), AvahiClientFlags(0), onClient, nullptr, &avahiError);
    if (!client) {
        avahi_simple_poll_free(poll);
        return refuse(std::string("cannot search the network: ") + avahi_strerror(avahiError) +
                      ": start the Avahi daemon (systemctl start avahi-daemon) or give ADDRESS:PORT");
    }
    const AvahiPoll *api = avahi_simple_poll_get(poll);
    // Runs the poll until done() holds or ms have passed. The iteration blocks without limit (-1),
    // so on a quiet network it is the timeout that wakes it and lets the loop see expired. The
    // timeout points at the local expired and therefore has to be freed before the lambda returns.
    auto runFor = [&](int ms, const std::function<bool()> &done) {
        struct timeval until;
        avahi_elapse_time(&until, static_cast<unsigned>(ms), 0);
        bool expired = false;
        AvahiTimeout *timeout = api->timeout_new(api, &until, timedOut, &expired);
        while (!done() && !expired)
            if (avahi_simple_poll_iterate(poll, -1) != 0) break;
        api->timeout_free(timeout);
    };

    Browse browse{poll, {}, false, {}};
    AvahiServiceBrowser *browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                             kDeviceServiceType, nullptr, AvahiLookupFlags(0), onBrowse,
                                                             &browse);
    std::optional<FoundDevice> result;
    if (!browser) {
        *error = std::string("cannot search the network: ") + avahi_strerror(avahi_client_errno(client));
    } else {
        // Until the daemon has said all it knows now, or the named device showed up.
        runFor(timeoutMs, [&] { return browse.allForNow || !browse.failure.empty() || (name && browse.names.count(*name)); });
        // Freed before the names are read, so no late event can add or remove one while the choice
        // is made.
        avahi_service_browser_free(browser);
        std::string chosen;
        if (!browse.failure.empty()) *error = browse.failure + ": give ADDRESS:PORT";
        else if (name && !browse.names.count(*name))
            *error = "no fax device announces itself as \"" + *name + "\"" +
                     (browse.names.empty() ? std::string(": check that it is on, or give ADDRESS:PORT")
                                           : ": --name takes one of the names found");
        else if (name) chosen = *name;
        else if (browse.names.empty())
            *error = "no fax device announces itself on this network: check that it is on, or give its ADDRESS:PORT";
        else if (browse.names.size() > 1) {
            // The set is sorted, so the names come out in a stable order, for instance "Hall",
            // "Office".
            std::string list;
            for (const auto &n : browse.names) list += (list.empty() ? "" : ", ") + ("\"" + n + "\"");
            *error = "several fax devices announce themselves (" + list + "): choose one with --name NAME";
        } else chosen = *browse.names.begin();
        // An empty choice means one of the branches above has already filled in error.
        if (!chosen.empty()) {
            Resolve resolve{poll, std::nullopt, false};
            // IPv4 first: its address needs no interface in the device URI.
            for (AvahiProtocol proto : {AVAHI_PROTO_INET, AVAHI_PROTO_INET6}) {
                // Starts each family afresh: a done left over from a failed IPv4 try would end the
                // IPv6 wait before it began.
                resolve = Resolve{poll, std::nullopt, false};
                AvahiServiceResolver *resolver =
                    avahi_service_resolver_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, chosen.c_str(),
                                               kDeviceServiceType, nullptr, proto, AvahiLookupFlags(0), onResolve, &resolve);
                if (!resolver) continue;
                // Each family gets the full time again, so with 5000 ms the browse and two
                // resolves can take about 15 seconds together.
                runFor(timeoutMs, [&] { return resolve.done; });
                avahi_service_resolver_free(resolver);
                if (resolve.found) break;
            }
            if (resolve.found) result = resolve.found;
            else *error = "the fax device \"" + chosen + "\" gave no address: check its network, or give ADDRESS:PORT";
        }
    }
    // The client keeps its watches and timeouts in the poll, so it has to go first.
    avahi_client_free(client);
    avahi_simple_poll_free(poll);
    return result;
}

}  // namespace vdz::setup
