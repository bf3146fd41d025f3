/*
 * Puts a firmware file on a card under its final name and compares two files by a running
 * checksum. The copy is written to a temporary file in the card's root, flushed, closed and
 * renamed, in that order, and a failure up to the rename removes the temporary file. Verification
 * is a separate call: it runs the same checksum loop over the copy and then the download, turning
 * the byte counts into one progress value that spans both.
 */
#include "firmware_copy.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Right shifts here are on signed values, so the sign bit is copied in: the
// camera's firmware tool computes it that way and the values must agree.
constexpr int32_t k_polynomial = static_cast<int32_t>(0xEDB88320u);

// Each entry is the result of shifting a 4-bit value out bit by bit. For n = 1 the first step
// gives 0xEDB88320, and three more shifts, each copying the sign bit in, end at 0xFDB71064; an
// unsigned shift would end at 0x1DB71064.
constexpr std::array<int32_t, 16> make_table() {
    std::array<int32_t, 16> table{};
    for (int32_t n = 0; n < 16; ++n) {
        int32_t c = n;
        for (int k = 0; k < 4; ++k)
            c = (c & 1) ? ((c >> 1) ^ k_polynomial) : (c >> 1);
        table[static_cast<size_t>(n)] = c;
    }
    return table;
}

constexpr std::array<int32_t, 16> k_table = make_table();

class fd_closer {
public:
    explicit fd_closer(int fd) : fd_(fd) {}
    ~fd_closer() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    fd_closer(const fd_closer&) = delete;
    fd_closer& operator=(const fd_closer&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

ssize_t read_some(int fd, char* data, size_t size) {
    for (;;) {
        ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

} // namespace

const int32_t* firmware_checksum_table() {
    return k_table.data();
}

// Works one byte at a time and keeps nothing but the running value, so a file gives the same
// result however its reads are split.
int32_t firmware_checksum_update(int32_t value, const void* data, size_t size) {
    const auto* bytes = static_cast<const signed char*>(data);
    for (size_t i = 0; i < size; ++i) {
        // A byte of 0x80 or more also flips the upper 24 bits: 0x80 enters as 0xFFFFFF80.
        value ^= static_cast<int32_t>(bytes[i]); // sign-extended
        // Low nibble first, then the high one. Masking with 15 gives an index from 0 to 15 even
        // when the value is negative.
        value = (value >> 4) ^ k_table[static_cast<size_t>(value & 15)];
        value = (value >> 4) ^ k_table[static_cast<size_t>(value & 15)];
    }
    return value;
}

bool firmware_file_checksum(const std::string& path, int32_t* value,
                            const std::function<void(int64_t)>& on_block) {
    fd_closer fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    int32_t sum = firmware_checksum_start;
    int64_t done = 0;
    char block[firmware_block_bytes];
    for (;;) {
        ssize_t n = read_some(fd.get(), block, sizeof block);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        sum = firmware_checksum_update(sum, block, static_cast<size_t>(n));
        done += n;
        if (on_block)
            on_block(done);
    }
    // Written only after the whole file was read; on failure the caller's variable keeps what it
    // had.
    if (value)
        *value = sum;
    return true;
}

bool copy_firmware_to_camera(const std::string& download, const std::string& camera_root,
                             std::string* placed) {
    struct stat root_info {};
    if (camera_root.empty() || ::stat(camera_root.c_str(), &root_info) != 0 ||
        !S_ISDIR(root_info.st_mode))
        return false;
    fd_closer in(::open(download.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return false;

    const std::string target = camera_root + "/" + firmware_file_name;
    // In the same folder as the target, so the rename stays within one filesystem and replaces an
    // older file in one step. mkostemp writes the chosen name into this string, which the rename
    // and the unlink then use.
    std::string partial = camera_root + "/.trevalon.bin.XXXXXX";
    fd_closer out(::mkostemp(partial.data(), O_CLOEXEC));
    if (out.get() < 0)
        return false;

    bool ok = true;
    char block[64 * 1024];
    for (;;) {
        ssize_t n = read_some(in.get(), block, sizeof block);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!write_all(out.get(), block, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    // The card may be pulled at any moment: the bytes must be on it before
    // the name the camera looks for points at them.
    if (ok && ::fsync(out.get()) != 0)
        ok = false;
    // Closed by hand because close can still report a write error, and before the rename so that
    // such an error stops it. release keeps the destructor from closing the descriptor a second
    // time.
    if (::close(out.release()) != 0)
        ok = false;
    if (ok && ::rename(partial.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(partial.c_str());
        return false;
    }
    // Flushes the folder entry made by the rename. The file is already in place, so a failure here
    // does not change the result.
    fd_closer dir(::open(camera_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    if (placed)
        *placed = target;
    return true;
}

bool verify_firmware_copy(const std::string& copy, const std::string& download, int64_t total,
                          const std::function<void(int)>& progress) {
    int last = 0;
    // With a total of 1000, 130 bytes of the first file give 6, which is reported; the next report
    // then needs 11 or more. The cap keeps a file longer than total inside its own half. A last
    // report of 96 is not followed by 100, so progress cannot serve as the sign of completion.
    auto report = [&](int base, int64_t done) {
        int64_t value = base;
        if (total > 0)
            value += done * 50 / total;
        if (value > base + 50)
            value = base + 50;
        if (value >= last + 5) {
            last = static_cast<int>(value);
            if (progress)
                progress(last);
        }
    };
    int32_t on_card = 0;
    int32_t downloaded = 0;
    if (!firmware_file_checksum(copy, &on_card, [&](int64_t done) { report(0, done); }))
        return false;
    if (!firmware_file_checksum(download, &downloaded, [&](int64_t done) { report(50, done); }))
        return false;
    return on_card == downloaded;
}
