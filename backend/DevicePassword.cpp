/*
 * Takes the job's password out of the backend's environment, and uses standard error and the exit
 * code to have the scheduler hold a job for authentication.
 */
#include "backend/DevicePassword.h"

#include <cups/backend.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "backend/StatusLine.h"

namespace vdz::backend {

std::string takeDevicePassword() {
    char *value = std::getenv("AUTH_PASSWORD");
    if (!value) return {};
    // Copied first, because the wipe below clears the very bytes value points to.
    std::string password(value);
    // The value lives in the block /proc/PID/environ is read from.
    OPENSSL_cleanse(value, std::strlen(value));
    ::unsetenv("AUTH_PASSWORD");
    return password;
}

int holdForAuthentication(const std::string &reason) {
    std::fprintf(stderr, "ATTR: auth-info-required=username,password\n");
    std::fprintf(stderr, "ERROR: %s\n", statusLineText(reason).c_str());
    return CUPS_BACKEND_AUTH_REQUIRED;
}

}  // namespace vdz::backend
