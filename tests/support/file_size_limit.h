// A volume that fills up, for tests of what a failed write leaves: files may
// grow only to a given size, and writes beyond it fail with EFBIG (SIGXFSZ
// is ignored, so the writer sees the error instead of dying). The limit and
// the ignored signal pass on to child processes.
//
// scoped_file_size_limit sets both for the test's process until it goes;
// on_a_full_volume runs a body in a child process under them (for code that
// must not share the limit with the test, or may stop the process).
//
// Threading: the test's thread (limits and signal actions are process-wide).
#pragma once

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

class scoped_file_size_limit {
public:
    explicit scoped_file_size_limit(rlim_t bytes) {
        ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old_;
        small.rlim_cur = bytes;
        ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~scoped_file_size_limit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    scoped_file_size_limit(const scoped_file_size_limit&) = delete;
    scoped_file_size_limit& operator=(const scoped_file_size_limit&) = delete;

    // Whether the limit is in force.
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*old_handler_)(int) = SIG_DFL;
    bool ok_ = false;
};

// The body's return value as the child's exit code; -1 when the child could
// not run or did not exit by itself.
inline int on_a_full_volume(const std::function<int()>& body, rlim_t bytes = 1024) {
    const pid_t child = ::fork();
    if (child == 0) {
        scoped_file_size_limit limit(bytes);
        ::_exit(limit.ok() ? body() : 127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
