#include "text_file_lines.h"

#include "file_checks.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char bom[] = "\xEF\xBB\xBF";

bool write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

text_file_lines split_text_lines(const std::string& bytes) {
    text_file_lines file;
    size_t at = 0;
    if (bytes.compare(0, 3, bom) == 0) {
        file.byte_order_mark = true;
        at = 3;
    }
    while (at < bytes.size()) {
        const size_t stop = bytes.find_first_of("\r\n", at);
        text_line line;
        if (stop == std::string::npos) {
            line.text = bytes.substr(at);
            at = bytes.size();
        } else {
            line.text = bytes.substr(at, stop - at);
            const size_t end_length = bytes.compare(stop, 2, "\r\n") == 0 ? 2 : 1;
            line.end = bytes.substr(stop, end_length);
            at = stop + end_length;
        }
        file.lines.push_back(std::move(line));
    }
    return file;
}

bool text_file_lines::read(const std::string& path) {
    // Only a regular file: a FIFO in the file's place would hold the
    // program until something writes to it.
    const int fd = open_regular_file(path);
    if (fd < 0)
        return false;
    std::string bytes;
    char buffer[8192];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buffer, size_t(n));
        if (bytes.size() > text_file_max_bytes) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (!ok)
        return false;
    *this = split_text_lines(bytes);
    return true;
}

std::string text_file_lines::join() const {
    std::string bytes = byte_order_mark ? bom : "";
    for (const text_line& line : lines) {
        bytes += line.text;
        bytes += line.end;
    }
    return bytes;
}

bool text_file_lines::replace(const std::string& path) const {
    // A settings file reached through a link is replaced where it lives, so
    // the link stays a link.
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (!::realpath(path.c_str(), resolved))
            return false;
        target = resolved;
        if (::stat(target.c_str(), &st) != 0)
            return false;
    }
    // A read-only file is kept as it is, though its folder would let a new
    // one take its name.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0)
        return false;

    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool ok = write_all(fd, join());
    // The camera's FAT volume keeps no permissions; elsewhere the file keeps
    // its own.
    (void)::fchmod(fd, st.st_mode & 07777);
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the new name durable before the card can be pulled.
    const int dir = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}
