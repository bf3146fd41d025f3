#include "subtitle.h"

#include "zuro.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr const char* k_source_file = "../common/src/subtitle";
constexpr int32_t k_line_no_codec = 102;

// The timed-text sample description after the common sample-entry header
// (3GPP TS 26.245): display flags, justification, background colour, text
// box, the default style record and a one-entry font table.
const uint8_t k_text_sample_description[] = {
    0x00, 0x00, 0x00, 0x00,             // display flags
    0x01,                               // horizontal justification: centre
    0xFF,                               // vertical justification: bottom
    0x00, 0x00, 0x00, 0x00,             // background colour, RGBA
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // text box: top, left,
    0x00, 0x00,                         // bottom, right
    0x00, 0x00, 0x00, 0x00,             // style: first and last character
    0x00, 0x01,                         // font 1
    0x00,                               // plain face
    0x12,                               // 18 points
    0xFF, 0xFF, 0xFF, 0xFF,             // white, opaque
    0x00, 0x00, 0x00, 0x12,             // font table box: size
    'f',  't',  'a',  'b',  0x00, 0x01, // one entry
    0x00, 0x01, 0x05, 'S',  'e',  'r',  'i', 'f',
};

bool set_extradata(AVCodecParameters* par, const uint8_t* data, size_t size) {
    par->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        return false;
    std::memcpy(par->extradata, data, size);
    par->extradata_size = static_cast<int>(size);
    return true;
}

} // namespace

AVStream* subtitle_stream_create(AVFormatContext* output, const AVCodecParameters* source) {
    // The timed-text codec must be known to this FFmpeg: without it the
    // QuickTime muxer cannot describe the track.
    if (!avcodec_descriptor_get(AV_CODEC_ID_MOV_TEXT))
        zuro_raise(k_source_file, k_line_no_codec, ZURO_E_RESOURCE);
    if (!output)
        return nullptr;
    AVStream* st = avformat_new_stream(output, nullptr);
    if (!st)
        return nullptr;
    st->id = static_cast<int>(output->nb_streams) - 1;
    st->time_base = AVRational{1, SUBTITLE_TIME_BASE_DEN};
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_SUBTITLE;
    par->codec_id = AV_CODEC_ID_MOV_TEXT;
    const bool copy = source && source->codec_id == AV_CODEC_ID_MOV_TEXT && source->extradata &&
                      source->extradata_size > 0;
    // Should the description not fit in memory the track is still written,
    // only without styling.
    if (copy)
        set_extradata(par, source->extradata, static_cast<size_t>(source->extradata_size));
    else
        set_extradata(par, k_text_sample_description, sizeof k_text_sample_description);
    return st;
}

int32_t subtitle_encode(const char* text, size_t length, uint8_t* out, size_t capacity) {
    if (!out || capacity < length + 3 || length > INT32_MAX - 3)
        return -1;
    out[0] = 0;
    out[1] = 0;
    if (length)
        std::memcpy(out + 2, text, length);
    out[length + 2] = 0;
    return static_cast<int32_t>(length + 3);
}

int32_t subtitle_sample_text(const uint8_t* sample, size_t size, char* text, size_t capacity) {
    if (!sample || size <= 2 || sample[0] != 0 || sample[1] != 0 || !text || capacity == 0)
        return -1;
    size_t n = 0;
    const size_t limit = capacity - 1;
    for (size_t i = 2; i < size && n < limit && sample[i] != 0; ++i)
        text[n++] = static_cast<char>(sample[i]);
    text[n] = 0;
    return static_cast<int32_t>(n);
}
