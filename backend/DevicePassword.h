#pragma once
// The device password of the job being printed: the scheduler hands it to the backend in its
// environment (AUTH_PASSWORD), from the auth-info the job was submitted or authenticated with.
// A password in the job's options is never taken: every local user can read those.
#include <string>

namespace vdz::backend {

// The password, or an empty one when the job has none; its text in the environment is wiped,
// so that it stays only in the copy returned.
std::string takeDevicePassword();

// What the backend prints and ends with when the device wants a password the job lacks or
// refused: the queue is marked as needing one, and the scheduler holds the job for
// authentication until its owner answers with the password.
int holdForAuthentication(const std::string &reason);

}  // namespace vdz::backend
