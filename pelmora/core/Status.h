#pragma once
// The outcome of an operation inside the library: the code the C interface answers, and one
// line for the tools to show.
#include <cstdint>
#include <string>

#include "pelmora/Pelmora.h"

namespace pelmora {

struct Status {
    int32_t code = PELM_OK;
    std::string message;

    bool ok() const { return code == PELM_OK; }
    static Status success() { return {}; }
    static Status failure(int32_t code, std::string message) { return {code, std::move(message)}; }
};

}  // namespace pelmora
