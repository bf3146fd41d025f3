/*
 * Builds the widgets of one layout out of a skin's XML text and paints them over each video frame
 * and over a still canvas. The loading methods empty the previous widgets before anything can
 * fail, and each ends in load_layout_locked; the fitted ones first pass through fit_layout_locked,
 * which may rewrite the text for the picture size. Metadata events overwrite values_, and the next
 * draw reads whatever is there. Widgets, values and context share lock_, which the methods ending
 * in _locked expect their caller to hold.
 */
#include "video_combiner.h"

#include "bar_widget.h"
#include "gauge_widget.h"
#include "image_widget.h"
#include "layout_fit.h"
#include "profile_widget.h"
#include "route_widget.h"
#include "skin_folders.h"
#include "skin_layout.h"
#include "text_widget.h"
#include "video_frame.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

const char* const SKIN_LAYOUT_FILE = "layout.xml";

namespace {

// The root element of a layout is "trskin", possibly with more letters.
constexpr char k_root_prefix[] = "trskin";
// Layouts are small; anything larger than this is not one.
constexpr long k_max_layout_bytes = 16L * 1024 * 1024;

// Succeeds only when the whole file was read; after a failed read the text is empty. An empty file
// counts as read and is left for the XML parser to judge.
bool read_file(const std::string& path, std::string* text) {
    const int fd = open_regular_file(path);
    if (fd < 0)
        return false;
    std::FILE* f = fdopen(fd, "rb");
    // Until fdopen succeeds the descriptor has to be closed by hand; afterwards fclose closes it
    // together with the stream.
    if (!f) {
        ::close(fd);
        return false;
    }
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    // A failed ftell gives -1, which the range check catches before the size is used for the
    // allocation. The second seek is needed because measuring left the position at the end.
    ok = ok && size >= 0 && size <= k_max_layout_bytes && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        text->assign(static_cast<size_t>(size), '\0');
        ok = size == 0 ||
             std::fread(text->data(), 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    }
    std::fclose(f);
    if (!ok)
        text->clear();
    return ok;
}

// Notes a file the skin names that stands there but is no regular file
// (once, however many widgets name it).
void note_refused(const std::string& path, std::vector<refused_file>* refused) {
    for (const refused_file& r : *refused)
        if (r.path == path)
            return;
    std::string why = special_file_problem(path);
    if (!why.empty())
        refused->push_back({path, std::move(why)});
}

bool root_is_layout(const zxml_doc& doc) {
    const char* name = nullptr;
    int32_t n = 0;
    // sizeof counts the terminating zero, hence the minus 1: six letters are compared. The length
    // test comes first, so a five-letter name is turned down without reading past its end;
    // "trskins" passes.
    return zxml_name(&doc, &name, &n) == 1 && n >= static_cast<int32_t>(sizeof k_root_prefix - 1) &&
           std::strncmp(name, k_root_prefix, sizeof k_root_prefix - 1) == 0;
}

// Both sides have to match exactly, and a layout lacking either attribute matches no size.
bool size_matches(const zxml_doc& doc, int32_t width, int32_t height) {
    std::string w, h;
    return layout_attribute(doc, "width", &w) && layout_attribute(doc, "height", &h) &&
           layout_number(w) == width && layout_number(h) == height;
}

} // namespace

video_combiner::video_combiner() {
    zos_lock_init(&lock_);
}

video_combiner::~video_combiner() {
    // The guard inside clear_widgets has let go of lock_ by the time the next line destroys it.
    clear_widgets();
    zos_lock_destroy(&lock_);
}

void video_combiner::clear_widgets() {
    zos_lock_guard guard(&lock_);
    widgets_.clear();
    layout_text_.clear();
}

bool video_combiner::load_skin(const std::string& skin_folder, int32_t width, int32_t height) {
    zos_lock_guard guard(&lock_);
    widgets_.clear();
    layout_text_.clear();
    refused_.clear();

    const std::string layout = path_join(skin_folder, SKIN_LAYOUT_FILE);
    std::string text;
    if (!read_file(layout, &text)) {
        note_refused(layout, &refused_);
        return false;
    }
    return load_layout_locked(std::move(text), skin_folder, width, height);
}

bool video_combiner::load_skin_fitted(const std::string& skin_folder, int32_t width,
                                      int32_t height) {
    zos_lock_guard guard(&lock_);
    widgets_.clear();
    layout_text_.clear();
    refused_.clear();
    // Cleared before the file is read, so a failed fitted load reports 0 x 0 and scale 0;
    // fit_layout_locked fills them in only on success.
    layout_width_ = layout_height_ = 0;
    layout_scale_ = 0;

    const std::string layout = path_join(skin_folder, SKIN_LAYOUT_FILE);
    std::string text;
    if (!read_file(layout, &text)) {
        note_refused(layout, &refused_);
        return false;
    }
    return fit_layout_locked(std::move(text), skin_folder, width, height);
}

bool video_combiner::load_layout_fitted(std::string text, const std::string& skin_folder,
                                        int32_t width, int32_t height) {
    zos_lock_guard guard(&lock_);
    widgets_.clear();
    layout_text_.clear();
    refused_.clear();
    layout_width_ = layout_height_ = 0;
    layout_scale_ = 0;
    return fit_layout_locked(std::move(text), skin_folder, width, height);
}

// The layouts a load would search (up to the first element that is not
// one), the choice among them, and the chosen one rewritten for the size
// when it is not of it.
bool video_combiner::fit_layout_locked(std::string text, const std::string& skin_folder,
                                       int32_t width, int32_t height) {
    zxml_doc doc;
    if (zxml_open(&doc, text.c_str()) != 1 || !root_is_layout(doc) || zxml_child(&doc) != 1)
        return false;
    std::vector<layout_size> sizes;
    std::vector<zxml_doc> skins;
    do {
        if (!layout_element_is(doc, "skin"))
            break;
        std::string w, h;
        layout_size size;
        if (layout_attribute(doc, "width", &w) && layout_attribute(doc, "height", &h))
            size = {layout_number(w), layout_number(h)};
        // A layout without both attributes is still added, with a default size, so that one index
        // serves sizes and skins alike.
        sizes.push_back(size);
        skins.push_back(doc);
    } while (zxml_next(&doc) == 1);
    const int32_t chosen = choose_layout(sizes, width, height);
    if (chosen < 0)
        return false;
    const layout_size from = sizes[size_t(chosen)];
    if (from.width == width && from.height == height) {
        if (!load_layout_locked(std::move(text), skin_folder, width, height))
            return false;
        layout_scale_ = 1;
    } else {
        const layout_fit fit(from, {width, height});
        // load_layout_locked searches by the picture's size, so the rewritten text has to hold a
        // layout of exactly width x height. The positions in skins were opened on text, which
        // therefore stays in place while it is rewritten.
        std::string fitted =
            fitted_layout_text(text, skins[size_t(chosen)], skin_folder, fit, {width, height});
        if (!load_layout_locked(std::move(fitted), skin_folder, width, height))
            return false;
        layout_scale_ = fit.scale();
    }
    // The layout's own size is kept, not the picture's: a 1280 x 720 layout fitted to 1920 x 1080
    // is reported as 1280 x 720.
    layout_width_ = from.width;
    layout_height_ = from.height;
    return true;
}

int32_t video_combiner::layout_width() {
    zos_lock_guard guard(&lock_);
    return layout_width_;
}

int32_t video_combiner::layout_height() {
    zos_lock_guard guard(&lock_);
    return layout_height_;
}

double video_combiner::layout_scale() {
    zos_lock_guard guard(&lock_);
    return layout_scale_;
}

// Call this before loading: widgets are handed the context when they are constructed, and nothing
// here passes a new one to those already in widgets_.
void video_combiner::set_context(skin_context context) {
    zos_lock_guard guard(&lock_);
    context_ = std::move(context);
}

bool video_combiner::load_layout(std::string text, const std::string& skin_folder, int32_t width,
                                 int32_t height) {
    zos_lock_guard guard(&lock_);
    widgets_.clear();
    layout_text_.clear();
    refused_.clear();
    return load_layout_locked(std::move(text), skin_folder, width, height);
}

bool video_combiner::load_layout_locked(std::string text, const std::string& skin_folder,
                                        int32_t width, int32_t height) {
    zxml_doc doc;
    if (zxml_open(&doc, text.c_str()) != 1 || !root_is_layout(doc))
        return false;

    // The layouts, in document order, up to the first one of the size.
    if (zxml_child(&doc) != 1)
        return false;
    // Asked for 1920 x 1080 with layouts of 1280 x 720 and 1920 x 1080, the first turn moves on
    // and the second stops. Another element in between would end the search in failure.
    for (;;) {
        if (!layout_element_is(doc, "skin"))
            return false;
        if (size_matches(doc, width, height))
            break;
        if (zxml_next(&doc) != 1)
            return false;
    }

    // Widgets gather in a local list, so malformed XML halfway through drops them all instead of
    // leaving half a skin.
    std::vector<std::unique_ptr<skin_widget>> widgets;
    zxml_doc child = doc;
    const int32_t first = zxml_child(&child);
    if (first < 0)
        return false;
    // A layout without child elements is valid: it loads with no widgets and returns true.
    if (first == 1) {
        for (;;) {
            const char* name = nullptr;
            int32_t n = 0;
            if (zxml_name(&child, &name, &n) != 1)
                return false;
            // The order of the elements becomes the drawing order, so later widgets cover earlier
            // ones. An element of an unlisted name is passed over without failing the load.
            if (layout_element_is(child, "text_widget"))
                widgets.push_back(std::make_unique<text_widget>(child, skin_folder, context_));
            else if (layout_element_is(child, "image_widget"))
                widgets.push_back(std::make_unique<image_widget>(child, skin_folder));
            else if (layout_element_is(child, "route_widget"))
                widgets.push_back(std::make_unique<route_widget>(child, skin_folder, context_));
            else if (layout_element_is(child, "profile_widget"))
                widgets.push_back(std::make_unique<profile_widget>(child, skin_folder, context_));
            else if (layout_element_is(child, "gauge_widget"))
                widgets.push_back(std::make_unique<gauge_widget>(child, skin_folder, context_));
            else if (layout_element_is(child, "bar_widget"))
                widgets.push_back(std::make_unique<bar_widget>(child, context_));
            const int32_t next = zxml_next(&child);
            if (next < 0)
                return false;
            if (next == 0)
                break;
        }
    }
    // Reached only once the whole layout has parsed, so a malformed one adds no widget files to
    // the list.
    for (const auto& w : widgets)
        if (const std::string file = w->file(); !file.empty())
            note_refused(file, &refused_);
    widgets_ = std::move(widgets);
    layout_text_ = std::move(text);
    return true;
}

std::vector<refused_file> video_combiner::refused_files() {
    zos_lock_guard guard(&lock_);
    return refused_;
}

void video_combiner::on_video_frame(const video_frame_event* e) {
    if (!e)
        return;
    // An event without a frame is still passed on, but nothing is drawn or counted for it.
    if (e->frame) {
        zos_lock_guard guard(&lock_);
        for (const auto& w : widgets_)
            w->draw(e->frame, values_);
        frames_.fetch_add(1, std::memory_order_relaxed);
    }
    // The lock is already released here, so a slow listener does not hold up loading or metadata.
    // When fire returns 0 the frame is still ours to delete; otherwise it must not be touched
    // again.
    if (video_events_.fire(e) == 0)
        delete e->frame;
}

void video_combiner::on_metadata(const metadata_event* e) {
    if (!e || e->slot < 1 || e->slot >= OVERLAY_SLOTS)
        return;
    zos_lock_guard guard(&lock_);
    // Copies as many bytes as the slot holds, so the event's value must be at least that large.
    // Under the lock, a frame being drawn cannot see it half written.
    std::memcpy(&values_.slot[e->slot], &e->value, sizeof values_.slot[e->slot]);
}

overlay_values video_combiner::values() {
    zos_lock_guard guard(&lock_);
    return values_;
}

size_t video_combiner::widget_count() {
    zos_lock_guard guard(&lock_);
    return widgets_.size();
}

void video_combiner::compose(SDL_Surface* canvas) {
    zos_lock_guard guard(&lock_);
    for (const auto& w : widgets_) {
        widget_layer l;
        // A widget that returns false has nothing to show for the current values and is skipped.
        // Frames drawn are not counted here.
        if (w->layer(values_, &l))
            compose_layer(canvas, l);
    }
}
