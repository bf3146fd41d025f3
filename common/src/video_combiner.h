// video_combiner: draws a skin's widgets onto every frame of a render and
// passes the frame on; keeps the latest telemetry from metadata events.
//
// Threading: load_skin runs on the thread that builds the pipeline, frames
// and metadata arrive on the movie provider's decode thread. One lock covers
// the widget list and the values, so loading a skin never races with
// drawing; it is held while the widgets draw, not while the frame is handed
// on.
// Ownership: the combiner owns its widgets and the text of the loaded layout.
// A layout, picture or font that is no regular file is never opened (a FIFO
// would stop the render before its first picture).
// A frame it receives is handed on unchanged to its own listeners, which take
// it over; with no listener the combiner deletes it.
#pragma once

#include "file_checks.h"
#include "media_events.h"
#include "overlay_values.h"
#include "skin_widget.h"
#include "zos/zos.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The layout file of a skin folder.
extern const char* const SKIN_LAYOUT_FILE;

class video_combiner : public video_frame_event_handler, public metadata_event_handler {
public:
    video_combiner();
    ~video_combiner() override;
    video_combiner(const video_combiner&) = delete;
    video_combiner& operator=(const video_combiner&) = delete;

    // Reads "layout.xml" of the skin folder and builds the widgets of its
    // first layout for a picture of width x height. False (and no widgets)
    // when the file cannot be read, is malformed, its root is not a skin
    // layout, or no layout of that size comes before an element that is not
    // one.
    bool load_skin(const std::string& skin_folder, int32_t width, int32_t height);
    // As load_skin, but a picture size the skin has no layout for gets the
    // layout of the closest aspect, scaled to the picture (layout_fit.h says
    // which and how). A layout of the size is used as load_skin uses it.
    bool load_skin_fitted(const std::string& skin_folder, int32_t width, int32_t height);
    // The same from the text of a layout already read.
    bool load_layout_fitted(std::string text, const std::string& skin_folder, int32_t width,
                            int32_t height);
    // The size of the layout the last load chose and the scale it was drawn
    // at (1 for a layout of the picture's size); 0 x 0 when none was.
    int32_t layout_width();
    int32_t layout_height();
    double layout_scale();
    // What the next load gives its widgets: the options and the track.
    void set_context(skin_context context);
    // The same from the text of a layout already read; the files its widgets
    // name are looked up in skin_folder.
    bool load_layout(std::string text, const std::string& skin_folder, int32_t width,
                     int32_t height);
    // The files of the last load that stand where the skin reads but are no
    // regular files (a FIFO, a device, a folder): the layout itself, or a
    // picture or font of the chosen layout. They were not read; a layout
    // among them leaves no widgets, a picture or font the widget's fallback.
    std::vector<refused_file> refused_files();

    // Draws every widget in layout order onto the frame, then fires the
    // event unchanged to the combiner's listeners.
    void on_video_frame(const video_frame_event* e) override;
    // Stores the value into its slot (slots 1 to 5; others are ignored).
    void on_metadata(const metadata_event* e) override;

    video_frame_event_source& video_events() { return video_events_; }

    overlay_values values();
    size_t widget_count();
    // Frames drawn and handed on so far (any thread may read it).
    uint64_t frames() const { return frames_.load(std::memory_order_relaxed); }

    // Draws every widget with the current values onto a 32-bit picture with
    // bytes R, G, B, A, as they would be drawn onto a frame (compose_layer);
    // how a skin's screenshot is made.
    void compose(SDL_Surface* canvas);

private:
    void clear_widgets();
    bool fit_layout_locked(std::string text, const std::string& skin_folder, int32_t width,
                           int32_t height);
    bool load_layout_locked(std::string text, const std::string& skin_folder, int32_t width,
                            int32_t height);

    video_frame_event_source video_events_;
    zos_lock lock_;
    overlay_values values_;
    std::vector<std::unique_ptr<skin_widget>> widgets_;
    skin_context context_;
    std::string layout_text_;
    std::vector<refused_file> refused_;
    std::atomic<uint64_t> frames_{0};
    int32_t layout_width_ = 0, layout_height_ = 0;
    double layout_scale_ = 0;
};
