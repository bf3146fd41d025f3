// Runs a program with arguments (no shell) and collects its exit status and
// output, for the tests of the command-line tools.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct program_result {
    int status = -1; // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
    bool timed_out = false; // killed by run_program_within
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

// Starts the program with its standard output and error on pipes; the
// child's pid, or -1.
inline pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                           int* out_fd, int* err_fd) {
    int out[2], err[2];
    if (pipe(out) != 0) {
        return -1;
    }
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return -1;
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
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        return -1;
    }
    *out_fd = out[0];
    *err_fd = err[0];
    return pid;
}

inline int exit_status_of(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline program_result run_program(const std::string& program,
                                  const std::vector<std::string>& args) {
    program_result r;
    int out = -1, err = -1;
    const pid_t pid = start_program(program, args, &out, &err);
    if (pid < 0) {
        return r;
    }
    // The outputs are small; read stdout fully, then stderr.
    r.out = drain(out);
    r.err = drain(err);
    r.status = exit_status_of(pid);
    return r;
}

// As run_program, but a program still running after timeout_ms is killed and
// reported with timed_out set (status -1): the test of a program that must
// not wait for ever fails, instead of hanging, when it does.
inline program_result run_program_within(const std::string& program,
                                         const std::vector<std::string>& args, int timeout_ms) {
    program_result r;
    int out = -1, err = -1;
    const pid_t pid = start_program(program, args, &out, &err);
    if (pid < 0) {
        return r;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* texts[2] = {&r.out, &r.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left)) < 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            char b[4096];
            const ssize_t n = read(fds[i].fd, b, sizeof b);
            if (n > 0) {
                texts[i]->append(b, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (const pollfd& f : fds) {
        if (f.fd >= 0) {
            close(f.fd);
        }
    }
    // (A program may close its outputs and go on running.)
    while (!r.timed_out) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return r;
        }
        if (ended < 0 && errno != EINTR) {
            return r;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            r.timed_out = true;
            kill(pid, SIGKILL);
        } else {
            usleep(10000);
        }
    }
    exit_status_of(pid); // reaps the killed program
    return r;
}
