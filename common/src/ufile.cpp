#include "ufile.h"

#include "file_checks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/avstring.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

// Large enough that writing a movie and reading one both run in few system
// calls.
constexpr int k_buffer_size = 256 * 1024;

// Longest path the program opens, in bytes (the OS limit).
constexpr size_t k_max_path = 4096;

constexpr const char* k_fault_variable = "TREVALON_TEST_READ_FAULT";

// The test's read fault (see ufile_set_read_fault).
struct read_fault {
    bool set = false;
    dev_t device = 0;
    ino_t inode = 0;
    int64_t from = 0;
    int64_t to = 0; // exclusive; INT64_MAX: to the end
};

std::mutex g_fault_lock;
read_fault g_fault;
std::once_flag g_fault_from_environment;

void set_fault_locked(const char* path, int64_t from, int64_t length) {
    g_fault = read_fault{};
    struct stat st;
    if (!path || ::stat(path, &st) != 0 || from < 0 || length < 0)
        return;
    g_fault.set = true;
    g_fault.device = st.st_dev;
    g_fault.inode = st.st_ino;
    g_fault.from = from;
    g_fault.to = length == 0 || length > INT64_MAX - from ? INT64_MAX : from + length;
}

void read_fault_from_environment() {
    const char* text = std::getenv(k_fault_variable);
    if (!text || !*text)
        return;
    char* end = nullptr;
    const long long from = std::strtoll(text, &end, 10);
    if (*end != ':')
        return;
    const long long length = std::strtoll(end + 1, &end, 10);
    if (*end != ':')
        return;
    std::lock_guard<std::mutex> guard(g_fault_lock);
    set_fault_locked(end + 1, from, length);
}

// The fault's byte range for an opened file, or false when it has none.
bool fault_of(const struct stat& st, int64_t* from, int64_t* to) {
    std::call_once(g_fault_from_environment, read_fault_from_environment);
    std::lock_guard<std::mutex> guard(g_fault_lock);
    if (!g_fault.set || g_fault.device != st.st_dev || g_fault.inode != st.st_ino)
        return false;
    *from = g_fault.from;
    *to = g_fault.to;
    return true;
}

struct ufile_handle {
    int fd = -1;
    int error = 0;      // first failed write, reported by ufile_close
    int read_error = 0; // first failed read (not the end of the file)
    // Reads in [fault_from, fault_to) fail (fault_from -1: never).
    int64_t fault_from = -1;
    int64_t fault_to = -1;
};

int read_packet(void* opaque, uint8_t* buf, int size) {
    ufile_handle* h = static_cast<ufile_handle*>(opaque);
    if (h->fault_from >= 0) {
        const off_t at = ::lseek(h->fd, 0, SEEK_CUR);
        if (at >= h->fault_from && at < h->fault_to) {
            if (!h->read_error)
                h->read_error = AVERROR(EIO);
            return AVERROR(EIO);
        }
        if (at >= 0 && at < h->fault_from && at + size > h->fault_from)
            size = static_cast<int>(h->fault_from - at); // the good bytes before it
    }
    for (;;) {
        const ssize_t n = ::read(h->fd, buf, static_cast<size_t>(size));
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR) {
            if (!h->read_error)
                h->read_error = AVERROR(errno);
            return AVERROR(errno);
        }
    }
}

int write_packet(void* opaque, uint8_t* buf, int size) {
    ufile_handle* h = static_cast<ufile_handle*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(h->fd, buf + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (!h->error)
                h->error = AVERROR(errno);
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

int64_t seek(void* opaque, int64_t offset, int whence) {
    ufile_handle* h = static_cast<ufile_handle*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        if (::fstat(h->fd, &st) != 0)
            return AVERROR(errno);
        return st.st_size;
    }
    const off_t at = ::lseek(h->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

// Refuses every further file or address a demuxer would open on its own (a
// playlist or reference movie naming other files): outside input must not
// choose what the program reads.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// A muxer reading back what it wrote (mp4's faststart moves the index to the
// front): its own output only, for reading.
int read_back_open(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                   AVDictionary**) {
    if ((flags & AVIO_FLAG_WRITE) || !s->url || std::strcmp(url, s->url) != 0)
        return AVERROR(EPERM);
    *pb = ufile_open(url, UFILE_READ);
    return *pb ? 0 : AVERROR(errno ? errno : EIO);
}

int read_back_close(AVFormatContext*, AVIOContext* pb) {
    return ufile_close(&pb);
}

} // namespace

std::string ufile_url(const std::string& path) {
    return UFILE_PREFIX + path;
}

const char* ufile_path(const char* url) {
    if (!url)
        return nullptr;
    const size_t n = std::strlen(UFILE_PREFIX);
    return std::strncmp(url, UFILE_PREFIX, n) == 0 ? url + n : url;
}

AVIOContext* ufile_open(const char* url, ufile_mode mode) {
    const char* path = ufile_path(url);
    if (!path || !*path || std::strlen(path) > k_max_path)
        return nullptr;
    int flags = O_CLOEXEC;
    switch (mode) {
    case UFILE_READ:
        flags |= O_RDONLY;
        break;
    case UFILE_WRITE:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case UFILE_READ_WRITE:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    default:
        return nullptr;
    }
    int fd;
    if (mode == UFILE_READ) {
        // A movie is a regular file: a FIFO or device named like one would
        // keep the opener (or the demuxer) waiting for ever.
        fd = open_regular_file(path);
    } else {
        do
            fd = ::open(path, flags, 0666);
        while (fd < 0 && errno == EINTR);
    }
    if (fd < 0)
        return nullptr;
    // A directory opens read-only on Linux but is no movie.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }

    ufile_handle* h = new ufile_handle;
    h->fd = fd;
    if (mode == UFILE_READ && !fault_of(st, &h->fault_from, &h->fault_to))
        h->fault_from = h->fault_to = -1;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(k_buffer_size));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, k_buffer_size, mode != UFILE_READ ? 1 : 0,
                                                  h, read_packet, write_packet, seek)
                             : nullptr;
    if (!io) {
        av_free(buffer);
        ::close(fd);
        delete h;
        return nullptr;
    }
    return io;
}

int ufile_close(AVIOContext** io) {
    if (!io || !*io)
        return 0;
    AVIOContext* c = *io;
    if (c->write_flag)
        avio_flush(c);
    ufile_handle* h = static_cast<ufile_handle*>(c->opaque);
    int result = h->error ? h->error : (c->error < 0 ? c->error : 0);
    if (::close(h->fd) != 0 && result == 0)
        result = AVERROR(errno);
    delete h;
    av_freep(&c->buffer);
    avio_context_free(io);
    return result;
}

int ufile_open_input(AVFormatContext** ctx, const char* url) {
    *ctx = nullptr;
    AVIOContext* io = ufile_open(url, UFILE_READ);
    if (!io)
        return AVERROR(ENOENT);
    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt) {
        ufile_close(&io);
        return AVERROR(ENOMEM);
    }
    fmt->pb = io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt->io_open = refuse_nested_open;
    // Demuxers that open a nested demuxer of their own (a concat list)
    // inherit this list and so cannot reach any protocol either.
    fmt->protocol_whitelist = av_strdup("none");
    // The path names the file for probing (its extension helps).
    const int ret = avformat_open_input(&fmt, ufile_path(url), nullptr, nullptr);
    if (ret < 0) {
        // A demuxer that could not read its header says the data is
        // invalid; a read error is what made it so.
        const int read_error = ufile_read_error(io);
        // avformat_open_input freed the context but leaves custom I/O alone.
        ufile_close(&io);
        return read_error ? read_error : ret;
    }
    *ctx = fmt;
    return 0;
}

void ufile_allow_reading_back(AVFormatContext* output) {
    output->io_open = read_back_open;
    output->io_close2 = read_back_close;
}

int ufile_read_error(const AVIOContext* io) {
    if (!io || io->write_flag || !io->opaque)
        return 0;
    return static_cast<const ufile_handle*>(io->opaque)->read_error;
}

void ufile_close_input(AVFormatContext** ctx) {
    if (!ctx || !*ctx)
        return;
    AVIOContext* io = (*ctx)->pb;
    avformat_close_input(ctx);
    ufile_close(&io);
}

void ufile_set_read_fault(const std::string& path, int64_t from, int64_t length) {
    std::call_once(g_fault_from_environment, read_fault_from_environment);
    std::lock_guard<std::mutex> guard(g_fault_lock);
    set_fault_locked(path.c_str(), from, length);
}

void ufile_clear_read_fault() {
    std::call_once(g_fault_from_environment, read_fault_from_environment);
    std::lock_guard<std::mutex> guard(g_fault_lock);
    g_fault = read_fault{};
}
