// Runs a program with arguments (no shell) and collects its exit status and
// output, for the tests of the command-line tools.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct program_result {
    int status = -1; // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

inline std::string drain(int fd) {
    std::string s;
    char b[4096];
    ssize_t n;
    while ((n = read(fd, b, sizeof b)) > 0) {
        s.append(b, static_cast<size_t>(n));
    }
    close(fd);
    return s;
}

inline program_result run_program(const std::string& program,
                                  const std::vector<std::string>& args) {
    program_result r;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        return r;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    // The outputs are small; read stdout fully, then stderr.
    r.out = drain(out[0]);
    r.err = drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
