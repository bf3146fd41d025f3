#include "video_frame.h"

#include "yuv_blend.h"
#include "zuro.h"

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#if defined(__SANITIZE_ADDRESS__)
#define TREVALON_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TREVALON_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef TREVALON_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr const char* k_source_file = "../common/src/video_frame";
constexpr int32_t k_line_no_converter = 212;
constexpr int32_t k_line_no_memory = 213;

// Rows of the planes we allocate are padded to at least this many bytes,
// which suits the SIMD code of swscale and the encoders.
constexpr int32_t k_row_alignment = 64;

// FFmpeg's MPEG video encoders keep their pictures with this many samples
// of edge on each side (for motion vectors that point out of the picture).
constexpr int32_t k_encoder_edge = 16;

// The stride alignment FFmpeg's encoders ask of a picture (that of their SIMD
// code), as the library says it; ours when it cannot say.
int32_t encoder_stride_alignment() {
    static const int32_t alignment = [] {
        int32_t a = k_row_alignment;
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (c) {
            c->pix_fmt = VIDEO_FRAME_PIXEL_FORMAT;
            c->width = c->height = 64;
            int w = 64, h = 64;
            int linesize_align[AV_NUM_DATA_POINTERS] = {};
            avcodec_align_dimensions2(c, &w, &h, linesize_align);
            if (linesize_align[0] > 0 && (linesize_align[0] & (linesize_align[0] - 1)) == 0)
                a = linesize_align[0];
            avcodec_free_context(&c);
        }
        return a;
    }();
    return alignment;
}

// Bytes kept free behind the last row of every plane: swscale, which writes
// the planes of a converted picture and reads them again for the preview,
// and the encoders load and store whole vector blocks, which may reach past
// the last pixel of the last row.
constexpr size_t k_plane_padding = 64;

// The padding is FFmpeg's, not ours: under AddressSanitizer it is marked
// unusable, so that our own code (the blend) writing past a plane is caught
// as if the plane ended at its last row. (FFmpeg's code is not checked by the
// sanitizer, so its reads and writes there are still allowed.)
uint8_t* allocate_plane(size_t bytes) {
    auto* plane = static_cast<uint8_t*>(av_malloc(bytes + k_plane_padding));
#ifdef TREVALON_ADDRESS_SANITIZER
    if (plane)
        ASAN_POISON_MEMORY_REGION(plane + bytes, k_plane_padding);
#endif
    return plane;
}

void free_plane(uint8_t* plane, size_t bytes) {
#ifdef TREVALON_ADDRESS_SANITIZER
    if (plane)
        ASAN_UNPOISON_MEMORY_REGION(plane + bytes, k_plane_padding);
#else
    (void)bytes;
#endif
    av_free(plane);
}

// The buffer of a plane of ours: freed (its padding unpoisoned) when the
// last reference to it goes, which may be an encoder's.
void release_plane(void* bytes, uint8_t* plane) {
    free_plane(plane, reinterpret_cast<size_t>(bytes));
}

// Planes come from pools, one for each plane size: a render copies every
// picture it draws on into planes of the same few sizes, and memory taken
// fresh from the system each time costs a page fault every 4 KiB, on threads
// that then contend for the address space's lock. The pools of the last few
// sizes in use are kept; an older one goes (its planes still out are freed
// as they come back).
constexpr size_t k_plane_pools = 8;

AVBufferRef* new_pool_plane(void* bytes, size_t) {
    const size_t size = reinterpret_cast<size_t>(bytes);
    uint8_t* plane = allocate_plane(size);
    if (!plane)
        return nullptr;
    AVBufferRef* buffer = av_buffer_create(plane, size, release_plane, bytes, 0);
    if (!buffer)
        free_plane(plane, size);
    return buffer;
}

class plane_pools {
public:
    AVBufferRef* get(size_t bytes) {
        std::lock_guard<std::mutex> guard(lock_);
        AVBufferPool* pool = nullptr;
        for (auto it = pools_.begin(); it != pools_.end(); ++it)
            if (it->first == bytes) {
                std::rotate(pools_.begin(), it, it + 1); // most recently used first
                pool = pools_.front().second;
                break;
            }
        if (!pool) {
            pool = av_buffer_pool_init2(bytes, reinterpret_cast<void*>(bytes), new_pool_plane,
                                        nullptr);
            if (!pool)
                return nullptr;
            if (pools_.size() >= k_plane_pools) {
                av_buffer_pool_uninit(&pools_.back().second);
                pools_.pop_back();
            }
            pools_.insert(pools_.begin(), {bytes, pool});
        }
        // Under the lock: another thread may uninit the pool.
        return av_buffer_pool_get(pool);
    }

private:
    std::mutex lock_;
    std::vector<std::pair<size_t, AVBufferPool*>> pools_;
};

// Kept to the end of the process and never destroyed: planes may come back
// from threads still running at exit.
plane_pools& pools() {
    static plane_pools* p = new plane_pools();
    return *p;
}

int32_t align_up(int32_t n, int32_t a) {
    return (n + a - 1) / a * a;
}

// Chroma planes of 4:2:0 hold one row and column per two luma rows and
// columns, rounded up: an odd size still has a last chroma row and column.
int32_t chroma_size(int32_t n) {
    return (n + 1) / 2;
}

// One conversion context per thread: every decode thread converts its own
// movie's pictures, and the size and source format stay the same from frame
// to frame, so sws_getCachedContext returns the existing context and only
// builds a new one when they change.
struct thread_converter {
    SwsContext* context = nullptr;
    ~thread_converter() { sws_freeContext(context); }
};
thread_local thread_converter t_converter;

// The loops have no branch per pixel: an alpha of 0 mixes to the old sample
// and 255 to the new one exactly, so every pixel takes the same path and the
// compiler can vectorise the rows.
[[gnu::always_inline]] inline void luma_row(const uint8_t* src, uint8_t* luma, int32_t w) {
    for (int32_t i = 0; i < w; ++i) {
        const uint8_t* p = src + 4 * i;
        luma[i] = static_cast<uint8_t>(yuv_mix(p[3], yuv_luma(p[0], p[1], p[2]), luma[i]));
    }
}

// count pixels two picture columns apart, onto chroma columns from first on.
[[gnu::always_inline]] inline void chroma_row(const uint8_t* src, uint8_t* u_row, uint8_t* v_row,
                                              int32_t first, int32_t count) {
    uint8_t* u = u_row + first;
    uint8_t* v = v_row + first;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = src + 8 * i;
        const uint32_t yv = yuv_luma(p[0], p[1], p[2]);
        u[i] = static_cast<uint8_t>(yuv_mix(p[3], yuv_chroma_u(p[2], yv), u[i]));
        v[i] = static_cast<uint8_t>(yuv_mix(p[3], yuv_chroma_v(p[0], yv), v[i]));
    }
}

using luma_row_fn = void (*)(const uint8_t*, uint8_t*, int32_t);
using chroma_row_fn = void (*)(const uint8_t*, uint8_t*, uint8_t*, int32_t, int32_t);

void luma_row_generic(const uint8_t* src, uint8_t* luma, int32_t w) {
    luma_row(src, luma, w);
}
void chroma_row_generic(const uint8_t* src, uint8_t* u, uint8_t* v, int32_t first, int32_t n) {
    chroma_row(src, u, v, first, n);
}

struct row_blenders {
    luma_row_fn luma = luma_row_generic;
    chroma_row_fn chroma = chroma_row_generic;
};

#if defined(__x86_64__) && defined(__GNUC__)
// The same loops built for AVX2, chosen at run time where the processor has
// it (twice the lanes of the SSE2 baseline). Chosen by hand rather than with
// ifunc clones, whose resolvers run before the sanitizers' run-times start.
[[gnu::target("avx2")]] void luma_row_avx2(const uint8_t* src, uint8_t* luma, int32_t w) {
    luma_row(src, luma, w);
}
[[gnu::target("avx2")]] void chroma_row_avx2(const uint8_t* src, uint8_t* u, uint8_t* v,
                                             int32_t first, int32_t n) {
    chroma_row(src, u, v, first, n);
}

row_blenders pick_row_blenders() {
    row_blenders b;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        b.luma = luma_row_avx2;
        b.chroma = chroma_row_avx2;
    }
    return b;
}
#else
row_blenders pick_row_blenders() {
    return row_blenders{};
}
#endif

const row_blenders& blenders() {
    static const row_blenders b = pick_row_blenders();
    return b;
}

} // namespace

AVBufferRef* video_frame::pooled_plane(size_t bytes) {
    return pools().get(bytes);
}

void video_frame::encoder_strides(int32_t width, int32_t* luma, int32_t* chroma) {
    // The encoder's own pictures are as wide as the picture and its edges,
    // in a pool whose rows grow by their lowest set bit until the luma and
    // the chroma rows both meet the alignment.
    const int32_t alignment = encoder_stride_alignment();
    int32_t w = align_up(std::max(width, 1) + 2 * k_encoder_edge, 16);
    while (w % alignment != 0 || chroma_size(w) % alignment != 0)
        w += w & -w;
    *luma = w;
    *chroma = chroma_size(w);
}

void video_frame::allocate_planes() {
    const int32_t ch = chroma_size(height_);
    // The encoder codes a picture of these strides without copying it
    // first: the planes the overlay is drawn into go to it as they are.
    encoder_strides(width_, &linesize_[0], &linesize_[1]);
    linesize_[2] = linesize_[1];
    linesize_[3] = 0;
    plane_bytes_[0] = static_cast<size_t>(linesize_[0]) * height_;
    plane_bytes_[1] = static_cast<size_t>(linesize_[1]) * ch;
    plane_bytes_[2] = static_cast<size_t>(linesize_[2]) * ch;
    data_[3] = nullptr;
    wrap_planes();
}

void video_frame::wrap_planes(AVBufferRef** buffers) {
    picture_ = av_frame_alloc();
    if (!picture_) {
        for (int i = 0; buffers && i < 3; ++i)
            av_buffer_unref(&buffers[i]);
        zuro_raise(k_source_file, k_line_no_memory, ZURO_E_RESOURCE);
    }
    picture_->format = VIDEO_FRAME_PIXEL_FORMAT;
    picture_->width = width_;
    picture_->height = height_;
    for (int i = 0; i < 3; ++i) {
        picture_->buf[i] = buffers ? buffers[i] : pools().get(plane_bytes_[i]);
        if (!picture_->buf[i])
            zuro_raise(k_source_file, k_line_no_memory, ZURO_E_RESOURCE);
        data_[i] = picture_->buf[i]->data;
        picture_->data[i] = data_[i];
        picture_->linesize[i] = linesize_[i];
    }
}

void video_frame::take_planes() {
    for (int i = 0; i < 3; ++i) {
        data_[i] = picture_->data[i];
        linesize_[i] = picture_->linesize[i];
    }
    data_[3] = nullptr;
    linesize_[3] = 0;
}

bool video_frame::writable() const {
    return !patches_ && av_frame_is_writable(picture_) != 0;
}

void video_frame::settle() const {
    if (patches_ && !const_cast<video_frame*>(this)->make_writable())
        zuro_raise(k_source_file, k_line_no_memory, ZURO_E_RESOURCE);
}

std::unique_ptr<picture_patches> video_frame::take_patches() {
    return std::move(patches_);
}

bool video_frame::make_writable() {
    if (!av_frame_is_writable(picture_) && !copy_planes())
        return false;
    if (patches_) {
        patches_->paste(data_, linesize_);
        patches_.reset();
    }
    return true;
}

bool video_frame::copy_planes() {
    // Copied into planes of ours rather than by av_frame_make_writable,
    // whose strides are not the encoder's: this copy, made for drawing,
    // is then the only one the picture needs on its way to the encoder.
    int32_t stride[3];
    encoder_strides(width_, &stride[0], &stride[1]);
    stride[2] = stride[1];
    const int32_t rows[3] = {height_, chroma_size(height_), chroma_size(height_)};
    AVBufferRef* planes[3] = {};
    size_t plane_bytes[3];
    for (int i = 0; i < 3; ++i) {
        plane_bytes[i] = static_cast<size_t>(stride[i]) * rows[i];
        planes[i] = pools().get(plane_bytes[i]);
        if (!planes[i]) {
            for (int j = 0; j < i; ++j)
                av_buffer_unref(&planes[j]);
            return false; // still shared, unchanged
        }
    }
    AVFrame* shared = picture_;
    const uint8_t* from[3] = {data_[0], data_[1], data_[2]};
    const int32_t from_stride[3] = {linesize_[0], linesize_[1], linesize_[2]};
    for (int i = 0; i < 3; ++i) {
        linesize_[i] = stride[i];
        plane_bytes_[i] = plane_bytes[i];
    }
    wrap_planes(planes);
    const int32_t bytes[3] = {width_, chroma_size(width_), chroma_size(width_)};
    for (int i = 0; i < 3; ++i)
        av_image_copy_plane(data_[i], linesize_[i], from[i], from_stride[i], bytes[i], rows[i]);
    av_frame_copy_props(picture_, shared);
    av_frame_free(&shared);
    return true;
}

video_frame::video_frame(int32_t width, int32_t height, const uint8_t* const* data,
                         const int* linesize, AVPixelFormat pixel_format, double timestamp_ms,
                         int64_t dts, const AVFrame* source)
    : width_(width), height_(height), timestamp_ms_(timestamp_ms), dts_(dts), source_(source) {
    // A plain copy needs the pipeline's format with top-down rows; a picture
    // stored bottom-up (negative strides) goes through swscale, which copies
    // it row by row.
    const bool copy = pixel_format == VIDEO_FRAME_PIXEL_FORMAT && width > 0 && height > 0 &&
                      linesize[0] > 0 && linesize[1] > 0 && linesize[2] > 0;
    if (copy) {
        const int32_t rows[3] = {height, chroma_size(height), chroma_size(height)};
        for (int i = 0; i < 3; ++i) {
            linesize_[i] = linesize[i];
            plane_bytes_[i] = static_cast<size_t>(linesize[i]) * rows[i];
        }
        wrap_planes();
        for (int i = 0; i < 3; ++i)
            std::memcpy(data_[i], data[i], plane_bytes_[i]);
        return;
    }
    convert(data, linesize, pixel_format);
}

video_frame::video_frame(const AVFrame* picture, double timestamp_ms, int64_t dts)
    : width_(picture->width), height_(picture->height), timestamp_ms_(timestamp_ms), dts_(dts),
      source_(picture) {
    // The pipeline's format, top-down and in reference-counted buffers: the
    // decoder's picture itself. Anything else is converted.
    const bool shared = picture->format == VIDEO_FRAME_PIXEL_FORMAT && width_ > 0 && height_ > 0 &&
                        picture->linesize[0] > 0 && picture->linesize[1] > 0 &&
                        picture->linesize[2] > 0 && picture->buf[0];
    if (shared) {
        picture_ = av_frame_alloc();
        if (!picture_ || av_frame_ref(picture_, picture) < 0)
            zuro_raise(k_source_file, k_line_no_memory, ZURO_E_RESOURCE);
        take_planes();
        return;
    }
    convert(picture->data, picture->linesize, static_cast<AVPixelFormat>(picture->format));
}

void video_frame::convert(const uint8_t* const* data, const int* linesize,
                          AVPixelFormat pixel_format) {
    const int32_t width = width_, height = height_;
    SwsContext* context =
        sws_getCachedContext(t_converter.context, width, height, pixel_format, width, height,
                             VIDEO_FRAME_PIXEL_FORMAT, SWS_BICUBIC, nullptr, nullptr, nullptr);
    t_converter.context = context;
    if (!context)
        zuro_raise(k_source_file, k_line_no_converter, ZURO_E_RESOURCE);
    allocate_planes();
    sws_scale(context, data, linesize, 0, height, data_, linesize_);
}

video_frame::video_frame(int32_t width, int32_t height, double timestamp_ms, int64_t dts)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), timestamp_ms_(timestamp_ms),
      dts_(dts) {
    allocate_planes();
    std::memset(data_[0], 16, static_cast<size_t>(linesize_[0]) * height_);
    std::memset(data_[1], 128, static_cast<size_t>(linesize_[1]) * chroma_size(height_));
    std::memset(data_[2], 128, static_cast<size_t>(linesize_[2]) * chroma_size(height_));
}

video_frame::~video_frame() {
    av_frame_free(&picture_);
}

bool video_frame::blend_surface(SDL_Surface* picture, int32_t x, int32_t y) {
    return blend_surface(picture, x, y, nullptr, false);
}

bool video_frame::blend_surface(SDL_Surface* picture, int32_t x, int32_t y,
                                const SDL_Rect* source_rect, bool convert) {
    if (!picture || !picture->format)
        return false;
    int32_t sx = 0, sy = 0, w = picture->w, h = picture->h;
    if (source_rect) {
        sx = source_rect->x;
        sy = source_rect->y;
        w = source_rect->w;
        h = source_rect->h;
    }
    // A rectangle reaching outside the picture would read past its pixels; it
    // is cut to the picture before the position checks.
    if (sx < 0 || sy < 0 || w < 0 || h < 0)
        return false;
    w = std::min(w, picture->w - sx);
    h = std::min(h, picture->h - sy);
    if (w < 0 || h < 0)
        return false;
    // The picture is drawn whole or not at all across the frame's width;
    // rows past the bottom are clipped below. A negative position (a skin
    // placing a widget off the frame) would write before the planes. The
    // right edge is worked out in 64 bits: a skin may place a widget anywhere
    // in the 32-bit range, and x + w must not wrap round to a small number.
    if (x < 0 || y < 0 || int64_t(x) + w > width_ || y > height_)
        return false;

    SDL_Surface* converted = nullptr;
    SDL_Surface* surface = picture;
    const bool rgba = picture->format->format == SDL_PIXELFORMAT_RGBA32;
    if (!rgba && (convert || picture->format->BytesPerPixel != 4)) {
        converted = SDL_ConvertSurfaceFormat(picture, SDL_PIXELFORMAT_RGBA32, 0);
        if (!converted)
            return false;
        surface = converted;
    }
    const bool locked = SDL_MUSTLOCK(surface);
    if (locked && SDL_LockSurface(surface) != 0) {
        SDL_FreeSurface(converted);
        return false;
    }
    const int32_t rows = std::min(h, height_ - y);
    const uint8_t* pixels = static_cast<const uint8_t*>(surface->pixels) +
                            static_cast<ptrdiff_t>(sy) * surface->pitch + sx * 4;
    bool drawn = true;
    if (patches_ || !av_frame_is_writable(picture_)) {
        // Drawing into a picture the decoder still refers to would change
        // the pictures it predicts from this one. Only the rectangle drawn
        // in is copied, into a patch; the whole picture is copied once it is
        // read (settle), which a group encoder does on its worker.
        picture_patches::patch* patch = rows > 0 && w > 0 ? patch_for(x, y, w, rows) : nullptr;
        if (patch) {
            uint8_t* const planes[3] = {patch->luma.data(), patch->cb.data(), patch->cr.data()};
            const int32_t strides[3] = {patch->w, patch->cw, patch->cw};
            blend_rows(planes, strides, patch->x, patch->y, pixels, surface->pitch, x, y, w, rows);
        } else if (rows > 0 && w > 0) {
            drawn = false;
        }
    } else {
        blend_rows(data_, linesize_, 0, 0, pixels, surface->pitch, x, y, w, rows);
    }
    if (drawn)
        overlay_drawn_ = 1;

    if (locked)
        SDL_UnlockSurface(surface);
    SDL_FreeSurface(converted);
    return drawn;
}

void video_frame::blend_rows(uint8_t* const* planes, const int32_t* strides, int32_t ox, int32_t oy,
                             const uint8_t* pixels, int32_t pitch, int32_t x, int32_t y, int32_t w,
                             int32_t rows) {
    const row_blenders& blend = blenders();
    // Even rows also carry the chroma of each 2x2 block, taken from the
    // pixel in the block's even column.
    const int32_t first = x & 1; // first picture column on an even frame column
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t fy = y + r;
        const uint8_t* src = pixels + static_cast<ptrdiff_t>(r) * pitch;
        blend.luma(src, planes[0] + static_cast<ptrdiff_t>(fy - oy) * strides[0] + (x - ox), w);
        if (fy & 1)
            continue;
        const ptrdiff_t chroma_row = fy / 2 - oy / 2;
        blend.chroma(src + first * 4, planes[1] + chroma_row * strides[1],
                     planes[2] + chroma_row * strides[2], (x + first) / 2 - ox / 2,
                     (w - first + 1) / 2);
    }
}

picture_patches::patch* video_frame::patch_for(int32_t x, int32_t y, int32_t w, int32_t rows) {
    // Whole 2x2 blocks, so that a patch carries the chroma of all it covers.
    int32_t x0 = x & ~1, y0 = y & ~1;
    int32_t x1 = std::min((x + w + 1) & ~1, width_), y1 = std::min((y + rows + 1) & ~1, height_);
    if (!patches_)
        patches_ = std::make_unique<picture_patches>();
    std::vector<picture_patches::patch>& list = patches_->list_;
    // Drawing within one patch (a widget's picture, then its text) goes into it.
    for (picture_patches::patch& p : list)
        if (p.x <= x0 && p.y <= y0 && x1 <= p.x + p.w && y1 <= p.y + p.h)
            return &p;
    // A rectangle overlapping patches takes them in: what is drawn over
    // earlier drawing blends onto it. Their union may meet further ones.
    std::vector<bool> taken(list.size(), false);
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t i = 0; i < list.size(); ++i) {
            const picture_patches::patch& p = list[i];
            if (taken[i] || p.x >= x1 || x0 >= p.x + p.w || p.y >= y1 || y0 >= p.y + p.h)
                continue;
            taken[i] = grew = true;
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x + p.w);
            y1 = std::max(y1, p.y + p.h);
        }
    }
    picture_patches::patch n;
    n.x = x0;
    n.y = y0;
    n.w = x1 - x0;
    n.h = y1 - y0;
    n.cw = chroma_size(x1) - x0 / 2;
    n.ch = chroma_size(y1) - y0 / 2;
    n.luma.resize(static_cast<size_t>(n.w) * n.h);
    n.cb.resize(static_cast<size_t>(n.cw) * n.ch);
    n.cr.resize(n.cb.size());
    // What lies under it: the shared picture, then the patches taken in.
    uint8_t* const planes[3] = {n.luma.data(), n.cb.data(), n.cr.data()};
    const int32_t strides[3] = {n.w, n.cw, n.cw};
    av_image_copy_plane(planes[0], strides[0],
                        data_[0] + static_cast<ptrdiff_t>(y0) * linesize_[0] + x0, linesize_[0],
                        n.w, n.h);
    for (int i = 1; i < 3; ++i)
        av_image_copy_plane(planes[i], strides[i],
                            data_[i] + static_cast<ptrdiff_t>(y0 / 2) * linesize_[i] + x0 / 2,
                            linesize_[i], n.cw, n.ch);
    std::vector<picture_patches::patch> kept;
    for (size_t i = 0; i < list.size(); ++i) {
        if (taken[i])
            list[i].paste(planes, strides, x0, y0);
        else
            kept.push_back(std::move(list[i]));
    }
    kept.push_back(std::move(n));
    list = std::move(kept);
    return &list.back();
}

void picture_patches::patch::paste(uint8_t* const* planes, const int32_t* strides, int32_t ox,
                                   int32_t oy) const {
    av_image_copy_plane(planes[0] + static_cast<ptrdiff_t>(y - oy) * strides[0] + (x - ox),
                        strides[0], luma.data(), w, w, h);
    const ptrdiff_t row = y / 2 - oy / 2, col = x / 2 - ox / 2;
    av_image_copy_plane(planes[1] + row * strides[1] + col, strides[1], cb.data(), cw, cw, ch);
    av_image_copy_plane(planes[2] + row * strides[2] + col, strides[2], cr.data(), cw, cw, ch);
}

void picture_patches::paste(uint8_t* const* planes, const int32_t* strides) const {
    for (const patch& p : list_)
        p.paste(planes, strides, 0, 0);
}

AVFrame* picture_patches::apply(const AVFrame* shared) const {
    if (!shared || shared->format != VIDEO_FRAME_PIXEL_FORMAT || !shared->buf[0])
        return nullptr;
    const int32_t width = shared->width, height = shared->height;
    int32_t stride[3];
    video_frame::encoder_strides(width, &stride[0], &stride[1]);
    stride[2] = stride[1];
    const int32_t rows[3] = {height, chroma_size(height), chroma_size(height)};
    const int32_t bytes[3] = {width, chroma_size(width), chroma_size(width)};
    AVFrame* out = av_frame_alloc();
    if (!out)
        return nullptr;
    out->format = shared->format;
    out->width = width;
    out->height = height;
    for (int i = 0; i < 3; ++i) {
        out->buf[i] = pools().get(static_cast<size_t>(stride[i]) * rows[i]);
        if (!out->buf[i]) {
            av_frame_free(&out);
            return nullptr;
        }
        out->data[i] = out->buf[i]->data;
        out->linesize[i] = stride[i];
        av_image_copy_plane(out->data[i], stride[i], shared->data[i], shared->linesize[i], bytes[i],
                            rows[i]);
    }
    if (av_frame_copy_props(out, shared) < 0) {
        av_frame_free(&out);
        return nullptr;
    }
    paste(out->data, stride);
    return out;
}
