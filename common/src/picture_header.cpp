/*
 * Reads the format and sides of a picture from its header bytes, and lets SDL_image decode the
 * picture only when those sides lie within the limits. A load runs one way: the file is read whole
 * into a string, the .tga name or the signature picks one header reader, the sides it returns are
 * judged, and the decoder of that same format gets the same string. The header readers share one
 * bytes_view, whose cut-short mark is never cleared, so they can read several fields first and
 * test once before they return a size. They only report sides; whether a size is too large or not
 * positive is decided afterwards in picture_header_acceptable.
 */
#include "picture_header.h"

#include "file_checks.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The bytes of the file, read with bounds: every read past the end gives 0
// and marks the view as cut short, so one check after a header's fields
// covers them all.
class bytes_view {
public:
    // The view borrows the bytes without copying them, so they must outlive it.
    bytes_view(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t size() const { return size_; }
    bool short_read() const { return short_; }
    uint32_t u8(size_t at) {
        if (at >= size_) {
            short_ = true;
            return 0;
        }
        return data_[at];
    }
    // u8 gives an unsigned 32-bit value, so the wider reads built on it shift without sign
    // trouble. A field that is partly past the end gets zeros for the missing bytes and marks the
    // view.
    uint32_t be16(size_t at) { return u8(at) << 8 | u8(at + 1); }
    uint32_t le16(size_t at) { return u8(at) | u8(at + 1) << 8; }
    uint32_t le24(size_t at) { return le16(at) | u8(at + 2) << 16; }
    uint32_t be32(size_t at) { return be16(at) << 16 | be16(at + 2); }
    uint32_t le32(size_t at) { return le16(at) | le16(at + 2) << 16; }
    bool starts_with(const char* text, size_t at = 0) const {
        const size_t n = std::strlen(text);
        // The test of at comes first so that size_ - at cannot wrap around. Unlike u8, a
        // comparison that does not fit simply fails and leaves the cut-short mark alone, so trying
        // a signature on a tiny file has no side effect.
        return at <= size_ && size_ - at >= n && std::memcmp(data_ + at, text, n) == 0;
    }

private:
    const uint8_t* data_;
    size_t size_;
    bool short_ = false;
};

// The sides are 64-bit and taken as they come: a reader may pass zero, negative or huge values
// here.
picture_header sized(picture_format format, int64_t width, int64_t height) {
    picture_header h;
    h.format = format;
    h.width = width;
    h.height = height;
    return h;
}

picture_header png_header(bytes_view& b) {
    // The first chunk of a PNG is its IHDR.
    if (!b.starts_with("IHDR", 12))
        return {};
    // After the 8-byte signature come the chunk's 4-byte length and its 4-byte name at 12, so its
    // data, width first, starts at 16.
    const int64_t w = b.be32(16), h = b.be32(20);
    return b.short_read() ? picture_header{} : sized(picture_format::png, w, h);
}

bool jpeg_frame_marker(uint32_t m) {
    // Start-of-frame markers C0 to CF, except DHT (C4), JPG (C8) and DAC (CC).
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Walks the segments from just after the two-byte start marker until a frame header gives the
// sides. A step past the end of the data ends the walk without a size.
picture_header jpeg_header(bytes_view& b) {
    size_t at = 2;
    while (at < b.size()) {
        if (b.u8(at) != 0xFF)
            return {};
        while (at < b.size() && b.u8(at) == 0xFF)
            ++at; // fill bytes
        const uint32_t marker = b.u8(at);
        ++at;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue; // no length
        if (marker == 0xD9 || marker == 0xDA)
            return {}; // the picture data starts before any frame header
        // The length counts its own two bytes but not the marker, so adding it to at lands on the
        // next marker. A value below 2 cannot be a real segment and is refused below.
        const uint32_t length = b.be16(at);
        if (jpeg_frame_marker(marker)) {
            // The frame header holds the length (2 bytes) and the sample precision (1 byte) before
            // the sides, and it gives the height before the width.
            const int64_t h = b.be16(at + 3), w = b.be16(at + 5);
            return b.short_read() ? picture_header{} : sized(picture_format::jpeg, w, h);
        }
        if (b.short_read() || length < 2)
            return {};
        at += length;
    }
    return {};
}

picture_header bmp_header(bytes_view& b) {
    const uint32_t info = b.le32(14);
    int64_t w = 0, h = 0;
    if (info == 12) { // OS/2 core header: unsigned 16-bit sides
        w = b.le16(18);
        h = b.le16(20);
    } else {
        w = int32_t(b.le32(18));
        // The height is widened to 64 bits before it is negated, so even the lowest 32-bit value
        // has a positive counterpart.
        h = int32_t(b.le32(22));
        if (h < 0)
            h = -h; // rows stored top to bottom
    }
    return b.short_read() ? picture_header{} : sized(picture_format::bmp, w, h);
}

picture_header gif_header(bytes_view& b) {
    // The larger of the logical screen and the first image, whichever the
    // decoder allocates for.
    int64_t w = b.le16(6), h = b.le16(8);
    const uint32_t flags = b.u8(10);
    size_t at = 13;
    // The low three bits give the table's size as a power of two, at 3 bytes a colour: flags of
    // 0xF7 mean 3 << 8 = 768 bytes, so the first block is at 13 + 768 = 781.
    if (flags & 0x80)
        at += size_t(3) << ((flags & 7) + 1); // global colour table
    while (!b.short_read()) {
        const uint32_t block = b.u8(at);
        if (block == 0x21) { // extension: label, then sub-blocks up to an empty one
            at += 2;
            // Each sub-block is a length byte and that many bytes. A read past the end gives 0,
            // which also ends this loop, and the outer loop then stops on the mark.
            for (uint32_t n = b.u8(at); n != 0 && !b.short_read(); n = b.u8(at))
                at += n + 1;
            ++at;
        } else if (block == 0x2C) { // image descriptor
            // The descriptor's sides follow its introducer byte and the two 16-bit offsets of the
            // image's position.
            const int64_t iw = b.le16(at + 5), ih = b.le16(at + 7);
            if (b.short_read())
                return {};
            return sized(picture_format::gif, std::max(w, iw), std::max(h, ih));
        } else {
            return {}; // the trailer or damage: no image
        }
    }
    return {};
}

// The name of the first chunk, at 12, tells which of three layouts holds the sides; chunk data
// starts at 20.
picture_header webp_header(bytes_view& b) {
    int64_t w = 0, h = 0;
    if (b.starts_with("VP8 ", 12)) {
        if (b.u8(23) != 0x9D || b.u8(24) != 0x01 || b.u8(25) != 0x2A)
            return {};
        // Only the low 14 bits are the side; the two above them are a scaling hint.
        w = b.le16(26) & 0x3FFF;
        h = b.le16(28) & 0x3FFF;
    } else if (b.starts_with("VP8L", 12)) {
        if (b.u8(20) != 0x2F)
            return {};
        // Both sides are packed as 14 bits each, stored less one: bits of 0x3FFF give a width of
        // 16384 and a height of 1.
        const uint32_t bits = b.le32(21);
        w = (bits & 0x3FFF) + 1;
        h = ((bits >> 14) & 0x3FFF) + 1;
    } else if (b.starts_with("VP8X", 12)) {
        w = int64_t(b.le24(24)) + 1;
        h = int64_t(b.le24(27)) + 1;
    } else {
        return {};
    }
    return b.short_read() ? picture_header{} : sized(picture_format::webp, w, h);
}

// A decimal number of a PNM header after white space and "#" comments; -1
// when there is none. A number of more digits than any side could need
// counts as too large.
int64_t pnm_number(bytes_view& b, size_t* at) {
    // Skips white space and comments. The end of the data is tested before the byte is used, since
    // the 0 read there would otherwise pass for the start of a number.
    for (;;) {
        const uint32_t c = b.u8(*at);
        if (b.short_read())
            return -1;
        if (c == '#') {
            while (!b.short_read() && b.u8(*at) != '\n' && b.u8(*at) != '\r')
                ++*at;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            ++*at;
        } else {
            break;
        }
    }
    int64_t value = 0;
    int digits = 0;
    for (uint32_t c = b.u8(*at); c >= '0' && c <= '9'; c = b.u8(*at)) {
        // Digits past the twelfth are stepped over but not added, so value cannot overflow however
        // long the number is.
        if (++digits <= 12)
            value = value * 10 + (c - '0');
        ++*at;
    }
    // Far above PICTURE_MAX_SIDE, so the picture is refused for its size.
    if (digits > 12)
        return INT64_MAX / 4;
    return digits > 0 ? value : -1;
}

picture_header pnm_header(bytes_view& b) {
    size_t at = 2;
    const int64_t w = pnm_number(b, &at);
    // The height is read from where the width stopped, and only if there was a width.
    const int64_t h = w < 0 ? -1 : pnm_number(b, &at);
    return h < 0 ? picture_header{} : sized(picture_format::pnm, w, h);
}

picture_header tiff_header(bytes_view& b) {
    // The first letter sets the byte order for every later field: "II" is little endian, "MM" big
    // endian.
    const bool little = b.u8(0) == 'I';
    const auto u16 = [&](size_t at) { return little ? b.le16(at) : b.be16(at); };
    const auto u32 = [&](size_t at) { return little ? b.le32(at) : b.be32(at); };
    // The first directory is the picture the decoder reads.
    const size_t directory = u32(4);
    const uint32_t entries = u16(directory);
    int64_t w = -1, h = -1;
    // The entry count comes from the file, up to 65535; the mark ends the loop as soon as an entry
    // lies past the end.
    for (uint32_t i = 0; i < entries && !b.short_read(); ++i) {
        const size_t entry = directory + 2 + size_t(12) * i;
        const uint32_t tag = u16(entry), type = u16(entry + 2);
        // A side stored with another type stays -1, which refuses the picture below. For a tag
        // given twice the last entry counts.
        int64_t value = -1;
        if (type == 3) // SHORT
            value = u16(entry + 8);
        else if (type == 4) // LONG
            value = u32(entry + 8);
        if (tag == 256)
            w = value;
        else if (tag == 257)
            h = value;
    }
    if (b.short_read() || w < 0 || h < 0)
        return {};
    return sized(picture_format::tiff, w, h);
}

picture_header pcx_header(bytes_view& b) {
    const uint32_t version = b.u8(1);
    if (b.u8(2) != 1 || (version != 0 && version != 2 && version != 3 && version != 5))
        return {};
    // The header holds the first and last column and row, both included: 0 to 639 is 640 wide. A
    // last column before the first gives zero or less, which the size check refuses.
    const int64_t w = int64_t(b.le16(8)) - b.le16(4) + 1;
    const int64_t h = int64_t(b.le16(10)) - b.le16(6) + 1;
    if (b.size() < 128)
        return {};
    return b.short_read() ? picture_header{} : sized(picture_format::pcx, w, h);
}

// The format is passed on from the header check instead of letting the library detect it again. A
// new format needs a case here as well as a reader. The decoders leave src open for the caller to
// close.
SDL_Surface* decode(picture_format format, SDL_RWops* src) {
    switch (format) {
    case picture_format::png:
        return IMG_LoadPNG_RW(src);
    case picture_format::jpeg:
        return IMG_LoadJPG_RW(src);
    case picture_format::bmp:
        return IMG_LoadBMP_RW(src);
    case picture_format::gif:
        return IMG_LoadGIF_RW(src);
    case picture_format::tga:
        return IMG_LoadTGA_RW(src);
    case picture_format::qoi:
        return IMG_LoadQOI_RW(src);
    case picture_format::webp:
        return IMG_LoadWEBP_RW(src);
    case picture_format::pnm:
        return IMG_LoadPNM_RW(src);
    case picture_format::tiff:
        return IMG_LoadTIF_RW(src);
    case picture_format::pcx:
        return IMG_LoadPCX_RW(src);
    case picture_format::none:
        break;
    }
    return nullptr;
}

bool named_tga(const std::string& path) {
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".tga") == 0;
}

} // namespace

// The signatures are tried in turn and the first match decides; if its reader fails, no other
// format is tried. Null or empty data ends up as format none.
picture_header read_picture_header(const uint8_t* data, size_t size, bool tga_name) {
    bytes_view b(data, data ? size : 0);
    // TGA first, as the image loader tries it: by the name, whatever the
    // bytes.
    if (tga_name) {
        const int64_t w = b.le16(12), h = b.le16(14);
        return b.short_read() || b.size() < 18 ? picture_header{}
                                               : sized(picture_format::tga, w, h);
    }
    if (b.starts_with("\x89PNG\r\n\x1a\n"))
        return png_header(b);
    if (b.u8(0) == 0xFF && b.u8(1) == 0xD8)
        return jpeg_header(b);
    if (b.starts_with("BM"))
        return bmp_header(b);
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a"))
        return gif_header(b);
    if (b.starts_with("qoif")) {
        const int64_t w = b.be32(4), h = b.be32(8);
        return b.short_read() || b.size() < 14 ? picture_header{}
                                               : sized(picture_format::qoi, w, h);
    }
    if (b.starts_with("RIFF") && b.starts_with("WEBP", 8))
        return webp_header(b);
    if (b.u8(0) == 'P' && b.u8(1) >= '1' && b.u8(1) <= '6')
        return pnm_header(b);
    // starts_with measures its text up to the first zero byte, so the zero in either TIFF
    // signature has to be compared by itself.
    if (b.starts_with("II*") ? b.u8(3) == 0 : b.starts_with("MM") && b.u8(2) == 0 && b.u8(3) == '*')
        return tiff_header(b);
    if (b.u8(0) == 0x0A)
        return pcx_header(b);
    return {};
}

bool picture_header_acceptable(const picture_header& header) {
    // The order matters: the product is formed only once both sides are known to be at most 16384,
    // so it cannot overflow. 16384 x 4096 is exactly the limit and passes, 16384 x 4097 does not.
    return header.format != picture_format::none && header.width >= 1 && header.height >= 1 &&
           header.width <= PICTURE_MAX_SIDE && header.height <= PICTURE_MAX_SIDE &&
           header.width * header.height <= PICTURE_MAX_PIXELS;
}

bool read_picture_file(const std::string& path, std::string* bytes) {
    // A regular file only: a FIFO named like a picture would never end.
    const int fd = open_regular_file(path);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok =
        ::fstat(fd, &st) == 0 && st.st_size >= 0 && uint64_t(st.st_size) <= PICTURE_MAX_FILE_BYTES;
    if (ok) {
        bytes->resize(size_t(st.st_size));
        size_t got = 0;
        // A read may return fewer bytes than asked for, so it is repeated until the size found by
        // fstat is reached. A file that shrank meanwhile ends early and fails; bytes added to it
        // since are not read.
        while (got < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        ok = got == bytes->size();
    }
    ::close(fd);
    if (!ok)
        bytes->clear();
    return ok;
}

SDL_Surface* load_checked_picture(const std::string& path) {
    std::string bytes;
    if (!read_picture_file(path, &bytes))
        return nullptr;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const picture_header header = read_picture_header(data, bytes.size(), named_tga(path));
    if (!picture_header_acceptable(header))
        return nullptr;
    // The decoder reads the very bytes whose header was checked.
    SDL_RWops* src = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    if (!src)
        return nullptr;
    SDL_Surface* picture = decode(header.format, src);
    // The stream only points into bytes, so it is closed while that string still exists. This
    // happens whether or not the decoding succeeded.
    SDL_RWclose(src);
    return picture;
}
