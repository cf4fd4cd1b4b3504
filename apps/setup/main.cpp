// vuruzodoz-setup: one command for an administrator that makes the fax queue of a device.
#include <iostream>

#include "apps/setup/Setup.h"

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = vdz::setup::parseOptions(args, &error);
    if (!options) {
        std::cerr << "vuruzodoz-setup: " << error << "\n" << vdz::setup::kUsage;
        return 2;
    }
    if (options->help) {
        std::cout << vdz::setup::kUsage;
        return 0;
    }
    return vdz::setup::run(*options);
}
