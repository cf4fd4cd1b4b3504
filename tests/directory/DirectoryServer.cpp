// Starts (and stops) the directory that every directory test of a run shares: 100,000
// generated persons and the groups, loaded with slapadd once, served by one slapd that
// outlives this program until "stop". The ctest fixture directory_server runs it.
//   directory-server start FOLDER      directory-server stop FOLDER
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "tests/directory/PrivateDirectory.h"

namespace fs = std::filesystem;
using namespace vdz::directorytest;

namespace {

void stopServer(const fs::path &folder) {
    std::ifstream in(folder / "server.json");
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_object() && j.contains("pid")) {
        pid_t pid = j["pid"].get<int>();
        ::kill(pid, SIGCONT);
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i) ::usleep(10000);
        if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: directory-server start|stop FOLDER\n";
        return 2;
    }
    const std::string verb = argv[1];
    const fs::path folder = argv[2];
    try {
        stopServer(folder);  // one left over by a run that was killed
        if (verb == "stop") {
            fs::remove_all(folder);
            return 0;
        }
        fs::remove_all(folder);
        auto start = std::chrono::steady_clock::now();
        std::string ldif = generatedLdif(kGeneratedPersons);
        auto generated = std::chrono::steady_clock::now();
        PrivateDirectory server(folder, ldif, {.tls = true, .daemon = true});
        auto done = std::chrono::steady_clock::now();
        using ms = std::chrono::milliseconds;
        std::cout << "directory of " << kGeneratedPersons << " persons at " << server.uri() << ": generated in "
                  << std::chrono::duration_cast<ms>(generated - start).count() << " ms, loaded and started in "
                  << std::chrono::duration_cast<ms>(done - generated).count() << " ms\n";
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "directory-server: " << e.what() << "\n";
        return 1;
    }
}
