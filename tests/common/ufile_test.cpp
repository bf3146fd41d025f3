#include "media_fixtures.h"
#include "ufile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

using namespace media_test;

namespace {

TEST(ufile, names_and_paths) {
    EXPECT_EQ(ufile_url("/media/TR-VIDEOS/DCIM/ride 1 ü.mov"),
              "ufile:/media/TR-VIDEOS/DCIM/ride 1 ü.mov");
    EXPECT_STREQ(ufile_path("ufile:/a/b.trm"), "/a/b.trm");
    EXPECT_STREQ(ufile_path("/a/b.trm"), "/a/b.trm");
    EXPECT_EQ(ufile_path(nullptr), nullptr);
}

TEST(ufile, writes_reads_seeks_and_sizes) {
    temp_dir dir;
    // Names are UTF-8 bytes, used as they are.
    const std::string path = dir.file("Fahrt über den Paß.trm");
    const std::string url = ufile_url(path);

    AVIOContext* out = ufile_open(url.c_str(), UFILE_WRITE);
    ASSERT_NE(out, nullptr);
    std::string data;
    for (int i = 0; i < 300000; ++i)
        data.push_back(static_cast<char>(i * 7));
    avio_write(out, reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()));
    // Back over the buffer's edge to patch a byte, as a muxer patches sizes.
    EXPECT_EQ(avio_seek(out, 10, SEEK_SET), 10);
    avio_w8(out, 0xAB);
    data[10] = static_cast<char>(0xAB);
    EXPECT_EQ(avio_size(out), static_cast<int64_t>(data.size()));
    EXPECT_EQ(ufile_close(&out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(read_text(path), data);

    // Created readable and writable for all, less the umask.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    AVIOContext* in = ufile_open(url.c_str(), UFILE_READ);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(avio_size(in), static_cast<int64_t>(data.size()));
    EXPECT_EQ(avio_seek(in, 299990, SEEK_SET), 299990);
    uint8_t tail[32];
    EXPECT_EQ(avio_read(in, tail, sizeof tail), 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tail), 10), data.substr(299990));
    EXPECT_TRUE(avio_feof(in));
    EXPECT_EQ(avio_seek(in, 10, SEEK_SET), 10);
    EXPECT_EQ(avio_r8(in), 0xAB);
    EXPECT_EQ(ufile_close(&in), 0);

    // Read-write mode creates and truncates as well (an AVIOContext is used
    // for one direction, so only the writing side is tried).
    AVIOContext* rw = ufile_open(url.c_str(), UFILE_READ_WRITE);
    ASSERT_NE(rw, nullptr);
    avio_write(rw, reinterpret_cast<const uint8_t*>("camera"), 6);
    avio_flush(rw);
    EXPECT_EQ(avio_size(rw), 6);
    EXPECT_EQ(ufile_close(&rw), 0);
    EXPECT_EQ(read_text(path), "camera");
}

TEST(ufile, offsets_beyond_4_gib) {
    temp_dir dir;
    const std::string path = dir.file("big.mov");
    const int64_t at = (int64_t{5} << 30) + 3; // a sparse file: no 5 GiB written
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "end", 3, at), 3);
        ::close(fd);
    }
    AVIOContext* in = ufile_open(ufile_url(path).c_str(), UFILE_READ);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(avio_size(in), at + 3);
    EXPECT_EQ(avio_seek(in, at, SEEK_SET), at);
    uint8_t b[3];
    ASSERT_EQ(avio_read(in, b, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 3), "end");
    EXPECT_EQ(ufile_close(&in), 0);
}

TEST(ufile, what_cannot_be_opened_fails_cleanly) {
    temp_dir dir;
    const std::string plain = dir.file("plain.txt");
    { std::ofstream(plain) << "x"; }
    struct failing_case {
        const char* name;
        std::string url;
        ufile_mode mode;
    };
    const std::vector<failing_case> cases = {
        {"missing file", ufile_url(dir.file("missing.mov")), UFILE_READ},
        {"missing folder", ufile_url(dir.file("no/such/out.mov")), UFILE_WRITE},
        {"below a file", ufile_url(plain + "/out.mov"), UFILE_READ_WRITE},
        {"a folder", ufile_url(dir.path()), UFILE_READ},
        {"a folder, for writing", ufile_url(dir.path()), UFILE_WRITE},
        {"empty name", "ufile:", UFILE_READ},
        {"too long", ufile_url("/" + std::string(5000, 'a')), UFILE_WRITE},
    };
    for (const failing_case& fc : cases) {
        SCOPED_TRACE(fc.name);
        EXPECT_EQ(ufile_open(fc.url.c_str(), fc.mode), nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
    EXPECT_EQ(ufile_open(nullptr, UFILE_READ), nullptr);

    AVFormatContext* fmt = reinterpret_cast<AVFormatContext*>(1);
    EXPECT_EQ(ufile_open_input(&fmt, ufile_url(dir.file("missing.mov")).c_str()), AVERROR(ENOENT));
    EXPECT_EQ(fmt, nullptr);
    // A file that is no movie: the demuxer's error, nothing left open.
    EXPECT_LT(ufile_open_input(&fmt, ufile_url(plain).c_str()), 0);
    EXPECT_EQ(fmt, nullptr);
    ufile_close_input(&fmt);
}

TEST(ufile, read_fault_fails_reads_of_its_stretch_of_its_file) {
    temp_dir dir;
    std::string data(1000000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 13);
    const std::string path = dir.file("ride.trm");
    const std::string other = dir.file("other.trm");
    { std::ofstream(path, std::ios::binary) << data; }
    { std::ofstream(other, std::ios::binary) << data; }
    ufile_set_read_fault(path, 100000, 50000);

    AVIOContext* in = ufile_open(ufile_url(path).c_str(), UFILE_READ);
    ASSERT_NE(in, nullptr);
    std::vector<uint8_t> got(200000);
    // Up to the bad stretch the bytes come; in it the read fails, also when
    // asked again; past it (far enough for a real seek) reading goes on.
    EXPECT_EQ(avio_read(in, got.data(), 100000), 100000);
    EXPECT_EQ(std::memcmp(got.data(), data.data(), 100000), 0);
    EXPECT_EQ(avio_read(in, got.data(), 10), AVERROR(EIO));
    EXPECT_EQ(avio_read(in, got.data(), 10), AVERROR(EIO));
    EXPECT_EQ(avio_seek(in, 600000, SEEK_SET), 600000);
    EXPECT_EQ(avio_read(in, got.data(), 1000), 1000);
    EXPECT_EQ(std::memcmp(got.data(), data.data() + 600000, 1000), 0);
    ufile_close(&in);

    // Another file, and the file once the fault is cleared, read whole.
    for (const std::string& whole : {other, path}) {
        if (whole == path)
            ufile_clear_read_fault();
        AVIOContext* ok = ufile_open(ufile_url(whole).c_str(), UFILE_READ);
        ASSERT_NE(ok, nullptr);
        std::vector<uint8_t> all(data.size());
        EXPECT_EQ(avio_read(ok, all.data(), static_cast<int>(all.size())),
                  static_cast<int>(data.size()));
        ufile_close(&ok);
    }

    // Length 0: from there to the end, as a card pulled out.
    ufile_set_read_fault(path, 700000, 0);
    in = ufile_open(ufile_url(path).c_str(), UFILE_READ);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(avio_seek(in, 950000, SEEK_SET), 950000);
    EXPECT_EQ(avio_read(in, got.data(), 10), AVERROR(EIO));
    ufile_close(&in);
    ufile_clear_read_fault();
}

TEST(ufile, a_read_error_in_the_header_is_reported_as_one) {
    // The camera writes the movie's header (its moov box) at the end of the
    // file: a card pulled out there fails the header's reads, which the
    // demuxer alone reports as invalid data or not at all.
    temp_dir dir;
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 1));
    const std::string bytes = read_text(movie);
    const size_t moov = bytes.rfind("moov");
    ASSERT_NE(moov, std::string::npos);
    for (const int64_t from :
         {int64_t(0), static_cast<int64_t>(moov - 4), static_cast<int64_t>(moov + 100)}) {
        SCOPED_TRACE(from);
        AVFormatContext* format = nullptr;
        ufile_set_read_fault(movie, from, 0);
        const int opened = ufile_open_input(&format, ufile_url(movie).c_str());
        if (opened == 0) {
            EXPECT_EQ(ufile_read_error(format->pb), AVERROR(EIO));
            ufile_close_input(&format);
        } else {
            EXPECT_EQ(opened, AVERROR(EIO));
            EXPECT_EQ(format, nullptr);
        }
        ufile_clear_read_fault();
    }
    // Without the fault it opens, and no read failed; a file cut short
    // where the header begins is a damaged movie, not a read error.
    AVFormatContext* format = nullptr;
    ASSERT_EQ(ufile_open_input(&format, ufile_url(movie).c_str()), 0);
    EXPECT_EQ(ufile_read_error(format->pb), 0);
    ufile_close_input(&format);
    std::filesystem::resize_file(movie, moov - 4);
    const int cut = ufile_open_input(&format, ufile_url(movie).c_str());
    EXPECT_LT(cut, 0);
    EXPECT_NE(cut, AVERROR(EIO));
}

TEST(ufile, a_full_disk_is_reported_at_close) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    AVIOContext* out = ufile_open("ufile:/dev/full", UFILE_WRITE);
    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> block(1 << 20, 1);
    avio_write(out, block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(ufile_close(&out), AVERROR(ENOSPC));
}

TEST(ufile, demuxer_refuses_files_named_inside_the_movie) {
    // A playlist naming another file: the demuxer may not open it.
    temp_dir dir;
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 1));
    const std::string list = dir.file("list.ffconcat");
    { std::ofstream(list) << "ffconcat version 1.0\nfile 'ride.trm'\n"; }
    AVPacket* pkt = av_packet_alloc();
    // Plain libavformat follows the list to the movie.
    AVFormatContext* fmt = nullptr;
    ASSERT_EQ(avformat_open_input(&fmt, list.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(av_read_frame(fmt, pkt), 0);
    av_packet_unref(pkt);
    avformat_close_input(&fmt);
    // Through ufile it does not.
    const int opened = ufile_open_input(&fmt, ufile_url(list).c_str());
    if (opened == 0) {
        EXPECT_LT(av_read_frame(fmt, pkt), 0);
        ufile_close_input(&fmt);
    }
    av_packet_free(&pkt);
    EXPECT_EQ(fmt, nullptr);

    // The movie itself opens, and closes with its file.
    ASSERT_EQ(ufile_open_input(&fmt, ufile_url(movie).c_str()), 0);
    ASSERT_NE(fmt, nullptr);
    EXPECT_GE(avformat_find_stream_info(fmt, nullptr), 0);
    ufile_close_input(&fmt);
    EXPECT_EQ(fmt, nullptr);
}

} // namespace
