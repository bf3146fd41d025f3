/*
 * Tells whether a path leads to a regular file and opens such a file without waiting on a FIFO.
 * kind_problem holds the one rule on file kinds, so the check that opens and the check that only
 * calls stat word a refusal alike. regular_file_problem goes through the real opening and closes
 * the descriptor again, which is how it also notices a file that may not be read.
 */
#include "file_checks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* kind_problem(mode_t mode) {
    if (S_ISDIR(mode))
        return "Is a directory";
    if (!S_ISREG(mode))
        return "not a regular file";
    return nullptr;
}

} // namespace

std::string regular_file_problem(const std::string& path) {
    std::string why;
    const int fd = open_regular_file(path, &why);
    if (fd >= 0)
        ::close(fd);
    return why;
}

std::string special_file_problem(const std::string& path) {
    struct stat st;
    // A failed stat counts as no problem, whatever its cause.
    if (::stat(path.c_str(), &st) != 0)
        return {};
    const char* problem = kind_problem(st.st_mode);
    return problem ? problem : "";
}

int open_regular_file(const std::string& path, std::string* why) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer. It means nothing for a regular file, and is cleared again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (why)
            *why = std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        if (why)
            *why = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // Judged on the open descriptor, not the path, so the answer holds for the very file that is
    // returned. A directory gets this far because opening one read-only succeeds.
    if (const char* problem = kind_problem(st.st_mode)) {
        if (why)
            *why = problem;
        ::close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (why)
        why->clear();
    return fd;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}
