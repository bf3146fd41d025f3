// Runs a program with arguments (no shell), its output left as it is, and
// waits for it: for fixtures and benchmarks that make recordings with
// make-recording or the ffmpeg program.
//
// Threading: any thread; blocks until the program ends.
#pragma once

#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

// The program's exit status, or -1 when it could not start or did not exit
// normally.
inline int spawn_and_wait(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
