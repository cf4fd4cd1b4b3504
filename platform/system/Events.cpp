/*
 * Keeps one process-wide table of listeners and calls them for each event. Tokens rise from 1 and
 * the map is sorted by them, which gives the calling order.
 */
#include "platform/system/Events.h"

#include <map>
#include <mutex>

namespace vdz::system {

namespace {
std::mutex &eventMutex() {
    static std::mutex m;
    return m;
}
std::map<int, EventListener> &listeners() {
    static std::map<int, EventListener> l;
    return l;
}
int nextToken = 1;
}  // namespace

int addEventListener(EventListener listener) {
    std::lock_guard lock(eventMutex());
    int token = nextToken++;
    listeners()[token] = std::move(listener);
    return token;
}

void removeEventListener(int token) {
    std::lock_guard lock(eventMutex());
    listeners().erase(token);
}

void emitEvent(const std::string &kind, const std::string &detail) {
    std::map<int, EventListener> copy;
    {
        // Listeners run on a copy with the mutex released, so one may add or remove listeners
        // without deadlock. One removed meanwhile can still be called.
        std::lock_guard lock(eventMutex());
        copy = listeners();
    }
    for (auto &[token, listener] : copy) listener(kind, detail);
}

}  // namespace vdz::system
