// Picture sizes read from headers: real pictures of every format read agree
// with what the decoder makes of them, crafted headers naming huge sizes are
// refused before any decoding, and damaged headers are no pictures.
#include "media_fixtures.h"
#include "picture_header.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string file_bytes(const std::string& path) {
    return media_test::read_text(path);
}

picture_header header_of(const std::string& bytes, bool tga_name = false) {
    return read_picture_header(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               tga_name);
}

void put_be32(std::string* s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*s)[at + i] = char(v >> (24 - 8 * i));
}
void put_le32(std::string* s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*s)[at + i] = char(v >> (8 * i));
}
void put_le16(std::string* s, size_t at, uint32_t v) {
    (*s)[at] = char(v);
    (*s)[at + 1] = char(v >> 8);
}
void put_be16(std::string* s, size_t at, uint32_t v) {
    (*s)[at] = char(v >> 8);
    (*s)[at + 1] = char(v);
}

// A PNG that names w x h in its header; only the header is there.
std::string png_claiming(uint32_t w, uint32_t h) {
    std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    s.resize(33);
    put_be32(&s, 16, w);
    put_be32(&s, 20, h);
    s[24] = 8; // bit depth
    s[25] = 6; // RGBA
    return s;
}

} // namespace

// Each format the header reader knows, written by ffmpeg at an odd size:
// the header names the size and the decoder makes a picture of that size.
TEST(picture_header, real_pictures_of_every_format) {
    media_test::temp_dir dir;
    struct row {
        const char* file;
        picture_format format;
        std::vector<std::string> encoder;
    };
    const row rows[] = {
        {"p.png", picture_format::png, {}},
        {"p.jpg", picture_format::jpeg, {"-c:v", "mjpeg", "-pix_fmt", "yuvj444p"}},
        {"p.bmp", picture_format::bmp, {}},
        {"p.gif", picture_format::gif, {}},
        {"p.tga", picture_format::tga, {}},
        {"p.qoi", picture_format::qoi, {}},
        {"p.webp", picture_format::webp, {"-c:v", "libwebp", "-lossless", "1"}},
        {"p.ppm", picture_format::pnm, {}},
        {"p.tif", picture_format::tiff, {}},
        {"p.pcx", picture_format::pcx, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        const std::string path = dir.file(r.file);
        std::vector<std::string> args = {"-f",        "lavfi", "-i", "testsrc=size=33x7",
                                         "-frames:v", "1"};
        args.insert(args.end(), r.encoder.begin(), r.encoder.end());
        args.push_back(path);
        ASSERT_TRUE(media_test::ffmpeg(args));
        const std::string bytes = file_bytes(path);
        const picture_header h = header_of(bytes, std::string(r.file).ends_with(".tga"));
        EXPECT_EQ(h.format, r.format);
        EXPECT_EQ(h.width, 33);
        EXPECT_EQ(h.height, 7);
        EXPECT_TRUE(picture_header_acceptable(h));
        SDL_Surface* picture = load_checked_picture(path);
        ASSERT_NE(picture, nullptr) << SDL_GetError();
        EXPECT_EQ(picture->w, 33);
        EXPECT_EQ(picture->h, 7);
        SDL_FreeSurface(picture);
    }
}

// Headers naming sizes no skin needs are refused, whatever their format;
// the limits themselves are allowed.
TEST(picture_header, limits_of_side_and_pixel_count) {
    struct row {
        uint32_t w, h;
        bool acceptable;
    };
    const row rows[] = {
        {1, 1, true},
        {8192, 8192, true},  // PICTURE_MAX_PIXELS exactly
        {16384, 4096, true}, // the longest side, at the pixel count
        {8192, 8193, false}, // one row more than the pixel count allows
        {16385, 1, false},   // a side too long
        {1, 16385, false},   // likewise
        {30000, 30000, false},
        {0, 7, false},
        {7, 0, false},
        {0x80000000u, 2, false}, // past a signed 32-bit side
        {0xFFFFFFFFu, 0xFFFFFFFFu, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        const picture_header h = header_of(png_claiming(r.w, r.h));
        EXPECT_EQ(h.format, picture_format::png);
        EXPECT_EQ(h.width, int64_t(r.w));
        EXPECT_EQ(h.height, int64_t(r.h));
        EXPECT_EQ(picture_header_acceptable(h), r.acceptable);
    }
}

TEST(picture_header, crafted_headers_of_other_formats) {
    struct row {
        const char* what;
        std::string bytes;
        bool tga_name;
        picture_format format;
        int64_t w, h;
    };
    std::vector<row> rows;
    {
        std::string bmp(54, '\0');
        bmp[0] = 'B', bmp[1] = 'M';
        put_le32(&bmp, 14, 40);
        put_le32(&bmp, 18, 30000);
        put_le32(&bmp, 22, uint32_t(-30000)); // top-down rows
        rows.push_back({"BMP stored top-down", bmp, false, picture_format::bmp, 30000, 30000});
        std::string core(26, '\0');
        core[0] = 'B', core[1] = 'M';
        put_le32(&core, 14, 12);
        put_le16(&core, 18, 65535);
        put_le16(&core, 20, 3);
        rows.push_back({"OS/2 BMP", core, false, picture_format::bmp, 65535, 3});
    }
    {
        // JPEG: an APP0 segment, then the frame header.
        std::string jpeg("\xFF\xD8\xFF\xE0\x00\x04..\xFF\xC2\x00\x11\x08", 13);
        jpeg.resize(32);
        put_be16(&jpeg, 13, 40000); // height
        put_be16(&jpeg, 15, 50000); // width
        rows.push_back({"progressive JPEG", jpeg, false, picture_format::jpeg, 50000, 40000});
        rows.push_back({"JPEG scan before any frame header",
                        std::string("\xFF\xD8\xFF\xDA\x00\x02", 6), false, picture_format::none, 0,
                        0});
    }
    {
        // GIF: a small screen, a large first image after an extension.
        std::string gif = "GIF89a";
        gif.resize(13);
        put_le16(&gif, 6, 10);
        put_le16(&gif, 8, 10);
        gif += std::string("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);
        gif += std::string("\x2C\0\0\0\0", 5);
        gif += std::string(4, '\0');
        put_le16(&gif, gif.size() - 4, 65535);
        put_le16(&gif, gif.size() - 2, 65535);
        gif += std::string(2, '\0');
        rows.push_back(
            {"GIF image larger than its screen", gif, false, picture_format::gif, 65535, 65535});
        rows.push_back({"GIF without an image", std::string("GIF87a\x0a\0\x0a\0\0\0\0\x3B", 14),
                        false, picture_format::none, 0, 0});
    }
    {
        std::string tga(18, '\0');
        put_le16(&tga, 12, 65535);
        put_le16(&tga, 14, 65535);
        rows.push_back({"TGA, known by its name", tga, true, picture_format::tga, 65535, 65535});
        // Whatever the bytes: the loader, too, goes by the name.
        std::string png_named_tga = png_claiming(2, 2);
        put_le16(&png_named_tga, 12, 40000);
        rows.push_back({"PNG bytes named .tga", png_named_tga, true, picture_format::tga, 40000,
                        0x5244}); // "DR" of "IHDR"
    }
    {
        std::string qoi = "qoif";
        qoi.resize(14);
        put_be32(&qoi, 4, 100000);
        put_be32(&qoi, 8, 2);
        rows.push_back({"QOI", qoi, false, picture_format::qoi, 100000, 2});
    }
    {
        std::string vp8x("RIFF\0\0\0\0WEBPVP8X", 16);
        vp8x.resize(30);
        put_le16(&vp8x, 24, 16383); // 24 bits each: width - 1, then height - 1
        put_le16(&vp8x, 27, 16383);
        rows.push_back({"WebP canvas", vp8x, false, picture_format::webp, 16384, 16384});
    }
    rows.push_back({"PNM with a comment", "P6\n# made by hand\n 40000\t30000\n255\n", false,
                    picture_format::pnm, 40000, 30000});
    rows.push_back({"PNM with a number too long to hold", "P5 99999999999999999999 1 255\n", false,
                    picture_format::pnm, INT64_MAX / 4, 1});
    {
        std::string tiff("MM\0*\0\0\0\x08\0\x02", 10);
        tiff += std::string("\x01\x00\x00\x04\0\0\0\x01\x00\x01\x00\x00", 12); // width, LONG
        tiff += std::string("\x01\x01\x00\x03\0\0\0\x01\x75\x30\x00\x00", 12); // height, SHORT
        rows.push_back({"big-endian TIFF", tiff, false, picture_format::tiff, 65536, 30000});
    }
    {
        std::string pcx(128, '\0');
        pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1;
        put_le16(&pcx, 4, 10);
        put_le16(&pcx, 8, 65535);
        put_le16(&pcx, 10, 1);
        rows.push_back({"PCX", pcx, false, picture_format::pcx, 65526, 2});
    }
    rows.push_back({"PNG cut in its header", png_claiming(3, 3).substr(0, 22), false,
                    picture_format::none, 0, 0});
    rows.push_back({"PNG without IHDR first",
                    std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIDAT", 16) + std::string(13, '\0'),
                    false, picture_format::none, 0, 0});
    rows.push_back({"an icon (not read)", std::string("\0\0\1\0\1\0\x10\x10", 8), false,
                    picture_format::none, 0, 0});
    rows.push_back({"SVG (not read)", "<svg width=\"30000\" height=\"30000\"/>", false,
                    picture_format::none, 0, 0});
    rows.push_back({"nothing", "", false, picture_format::none, 0, 0});

    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const picture_header h = header_of(r.bytes, r.tga_name);
        EXPECT_EQ(h.format, r.format);
        if (r.format != picture_format::none) {
            EXPECT_EQ(h.width, r.w);
            EXPECT_EQ(h.height, r.h);
        }
        EXPECT_FALSE(picture_header_acceptable(h));
    }
    EXPECT_EQ(read_picture_header(nullptr, 100, false).format, picture_format::none);
}

// A header claiming 30000 x 30000 is refused without decoding (which would
// ask for 3.6 GB), and so is a whole, valid picture with a side too long.
TEST(picture_header, loading_refuses_what_the_header_refuses) {
    media_test::temp_dir dir;
    const std::string huge = dir.file("huge.png");
    { std::ofstream(huge, std::ios::binary) << png_claiming(30000, 30000); }
    EXPECT_EQ(load_checked_picture(huge), nullptr);
    const auto write_png = [&](const std::string& name, int w, int h) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        EXPECT_NE(s, nullptr);
        const std::string path = dir.file(name);
        EXPECT_EQ(IMG_SavePNG(s, path.c_str()), 0);
        SDL_FreeSurface(s);
        return path;
    };
    const std::string long_side = write_png("long.png", 16385, 1);
    EXPECT_EQ(header_of(file_bytes(long_side)).width, 16385);
    EXPECT_EQ(load_checked_picture(long_side), nullptr);
    SDL_Surface* picture = load_checked_picture(write_png("fits.png", 16384, 1));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->w, 16384);
    SDL_FreeSurface(picture);
    EXPECT_EQ(load_checked_picture(dir.file("missing.png")), nullptr);
}
