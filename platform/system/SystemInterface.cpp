/*
 * Answers come from the replacement pointer if set, else from one HostSystem made at first need.
 * Each Replacement restores the pointer it displaced, so nested ones must end in reverse order.
 */
#include "platform/system/SystemInterface.h"

#include <atomic>

#include "platform/system/HostSystem.h"

namespace vdz::system {

namespace {

std::atomic<SystemInterface *> replacement{nullptr};

}  // namespace

SystemInterface &SystemInterface::current() {
    if (SystemInterface *r = replacement.load(std::memory_order_acquire)) return *r;
    // Never destroyed: the plug-in may still ask while the process ends.
    static HostSystem *host = new HostSystem();
    return *host;
}

SystemInterface::Replacement::Replacement(SystemInterface &system)
    : previous_(replacement.exchange(&system, std::memory_order_acq_rel)) {}

SystemInterface::Replacement::~Replacement() { replacement.store(previous_, std::memory_order_release); }

int32_t SystemInterface::sandboxAnswerFor(const std::optional<std::string> &home) {
    // No home gives 0; "/Users/ann/Library/Containers/x" gives 1, "/home/containers" 0.
    return home && home->find("Containers") != std::string::npos ? 1 : 0;
}

}  // namespace vdz::system
