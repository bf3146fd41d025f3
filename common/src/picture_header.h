// picture_header: the size a picture file gives in its header, read without
// decoding the picture, and the loading of skin pictures that rests on it.
//
// A skin is a folder anybody can write; its pictures are decoded whole into
// memory. A picture whose header claims 30000 x 30000 pixels asks the decoder
// for 3.6 GB before it reads a single row, so a picture is only handed to a
// decoder once its header names a size within the limits below, and then to
// the decoder of the format whose header was read, with exactly the bytes
// that were checked.
//
// Threading: free functions without state, on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SDL_Surface;

// The formats whose size is read from the header: the ones skins are drawn
// in, and the other common formats the image loader reads. Pictures of any
// other format (XCF, LBM, XPM, SVG, icons...) are not decoded at all: their
// size is not known until they are.
enum class picture_format { none, png, jpeg, bmp, gif, tga, qoi, webp, pnm, tiff, pcx };

struct picture_header {
    picture_format format = picture_format::none;
    int64_t width = 0;
    int64_t height = 0;
};

// The largest picture decoded for a skin or its screenshot: at most 16384
// pixels on a side and 64 Mi pixels in all (8192 x 8192, 256 MB at 32 bits
// a pixel), far more than any frame can show.
constexpr int64_t PICTURE_MAX_SIDE = 16384;
constexpr int64_t PICTURE_MAX_PIXELS = int64_t(8192) * 8192;
// A picture file larger than this is not read at all.
constexpr size_t PICTURE_MAX_FILE_BYTES = size_t(256) << 20;

// The format and size the bytes of a picture file name. `tga_name`: the file
// is named *.tga (TGA has no signature; the image loader, too, takes a file
// for TGA by its name alone). Format none when the header is not one of the
// formats above or is cut short.
picture_header read_picture_header(const uint8_t* data, size_t size, bool tga_name);

// Whether a picture of that header may be decoded: a known format, each side
// from 1 to PICTURE_MAX_SIDE, at most PICTURE_MAX_PIXELS in all.
bool picture_header_acceptable(const picture_header& header);

// Reads a whole picture file into *bytes; false when it cannot be read, is no
// regular file (a FIFO is refused, not waited on) or is larger than
// PICTURE_MAX_FILE_BYTES.
bool read_picture_file(const std::string& path, std::string* bytes);

// Loads a picture file with SDL_image when its header is acceptable, with the
// decoder of the format the header names; null when the file cannot be read,
// its header is not acceptable or it does not decode. The caller frees the
// surface.
SDL_Surface* load_checked_picture(const std::string& path);
