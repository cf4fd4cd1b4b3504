// Answers one query of the real account and group databases:
//   probe [--etc DIR] groups USER GROUP | admin USER | isadmin
// --etc DIR bind-mounts DIR/passwd and DIR/group over the system's (run it inside a private
// mount namespace).
#include <sys/mount.h>

#include <cstring>
#include <iostream>
#include <string>

#include "common/UtilityFunctions.h"
#include "common/UtilityService.h"

using com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::UtilityService;

int main(int argc, char **argv) {
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--etc") == 0) {
        std::string dir = argv[i + 1];
        for (const char *name : {"passwd", "group"}) {
            std::string from = dir + "/" + name, to = std::string("/etc/") + name;
            if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                std::perror("mount");
                return 3;
            }
        }
        i += 2;
    }
    if (i >= argc) return 2;
    std::string what = argv[i];
    if (what == "groups" && i + 2 < argc) {
        std::cout << CheckUserGroups(argv[i + 1], argv[i + 2]) << "\n";
    } else if (what == "admin" && i + 1 < argc) {
        std::cout << UtilityService::checkIfAdminUser(std::string(argv[i + 1])) << "\n";
    } else if (what == "isadmin") {
        std::cout << IsUserAdmin() << "\n";
    } else {
        return 2;
    }
    return 0;
}
