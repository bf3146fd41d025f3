#include "ufile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

struct ufile_handle {
    int fd = -1;
    int error = 0; // first failed write, reported by ufile_close
};

int read_packet(void* opaque, uint8_t* buf, int size) {
    ufile_handle* h = static_cast<ufile_handle*>(opaque);
    for (;;) {
        const ssize_t n = ::read(h->fd, buf, static_cast<size_t>(size));
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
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
    do
        fd = ::open(path, flags, 0666);
    while (fd < 0 && errno == EINTR);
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
        // avformat_open_input freed the context but leaves custom I/O alone.
        ufile_close(&io);
        return ret;
    }
    *ctx = fmt;
    return 0;
}

void ufile_close_input(AVFormatContext** ctx) {
    if (!ctx || !*ctx)
        return;
    AVIOContext* io = (*ctx)->pb;
    avformat_close_input(ctx);
    ufile_close(&io);
}
