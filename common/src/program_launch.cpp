#include "program_launch.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

bool launch_program(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty())
        return false;
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& a : copies)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    // glibc's posix_spawnp reports a program that cannot be executed as its
    // result, so a missing installer is known here and not only to the child.
    if (::posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0)
        return false;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}
