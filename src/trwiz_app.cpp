#include "trwiz_app.h"
#include "settings_wizard_page.h"

#include "video_catalogue.h"

#include "builtin_images.h"
#include "house_style.h"
#include "stop_signals.h"
#include "wizard.h"
#include "zuro.h"

#include <SDL2/SDL_ttf.h>
#include <curl/curl.h>
#include <wx/image.h>

#ifdef __WXGTK__
#include <cstdlib>
#include <dlfcn.h>
#include <glib-object.h>
#endif

namespace {
int init_sdl_ttf() {
    return TTF_Init();
}

// Whether skip_toolkit_gl set GDK_GL (and OnInit should take it out).
bool gl_skip_set = false;
} // namespace

void trwiz_app::skip_toolkit_gl() {
    if (!std::getenv("GDK_GL") && setenv("GDK_GL", "disable", 0) == 0)
        gl_skip_set = true;
}

void trwiz_app::start_libraries(font_renderer_init init_fonts) {
    curl_global_init(CURL_GLOBAL_ALL);
    zuro_init();
    if (init_fonts() != 0) {
        // The renderer's own error text is not reported.
        zuro_raise("src/trwiz_app", __LINE__, 3);
    }
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) {
        wxImage::AddHandler(new wxJPEGHandler);
    }
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) {
        wxImage::AddHandler(new wxPNGHandler);
    }
}

void trwiz_app::apply_house_theme() {
#ifdef __WXGTK__
    // GTK is loaded with the toolkit; its settings object is found at run
    // time, so the build needs no GTK headers of its own.
    using settings_getter = void* (*)();
    auto get_settings =
        reinterpret_cast<settings_getter>(dlsym(RTLD_DEFAULT, "gtk_settings_get_default"));
    if (void* settings = get_settings ? get_settings() : nullptr) {
        g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    }
#endif
}

bool trwiz_app::OnInit() {
    // The toolkit has read it by now (skip_toolkit_gl).
    if (gl_skip_set) {
        unsetenv("GDK_GL");
        gl_skip_set = false;
    }
    SetAppName(trevalon_app_name);
    // Logging out, `kill` and Ctrl-C end the studio as its close box does:
    // the pages stop their work and remove what they left in the temporary
    // folder.
    stop_signals::install([] { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; });
    start_libraries(init_sdl_ttf);
    apply_house_theme();
    // The edit page and the save-and-share page work through the marked
    // videos of the first page's catalogue, in its order.
    settings_wizard_page::set_video_source([] {
        const video_catalogue& catalogue = video_catalogue::instance();
        std::vector<video_entry*> entries;
        entries.reserve(size_t(catalogue.count()));
        for (int i = 0; i < catalogue.count(); ++i)
            entries.push_back(catalogue.at(i));
        return entries;
    });
    auto* frame = new trwiz_frame(argc, argv, trevalon_app_name, wxPoint(0, 0), wxSize(900, 500));
    frame_ = frame;
    SetTopWindow(frame);
    // "TRLOGO": the program's own icon, drawn in every size of the set.
    frame->SetIcons(builtin_app_icon());
    frame->Show();
    return true;
}

int trwiz_app::OnRun() {
    // The main thread enters its run phase: worker threads may begin. With no
    // main routine of the library's own this returns at once.
    zuro_set_main(nullptr);
    zuro_run();
    return wxApp::OnRun();
}

void trwiz_app::stop_libraries() {
    zuro_shutdown(); // joins every worker thread still registered
    TTF_Quit();
}

int trwiz_app::OnExit() {
    stop_libraries();
    wxApp::OnExit();
    return 0;
}

trwiz_frame::trwiz_frame(int, wxChar**, const wxString& title, const wxPoint& pos,
                         const wxSize& client_size)
    : wxFrame(nullptr, wxID_ANY, title, pos, wxDefaultSize, frame_style, "frame") {
    SetClientSize(client_size);
    SetBackgroundStyle(wxBG_STYLE_COLOUR);
    SetBackgroundColour(house_background_colour());
    SetForegroundColour(house_text_colour());
    // The default font made the frame's own: without one, every repaint
    // inside the window (a playing preview's, 30 a second) asks the
    // toolkit's theme for it anew as the frame's drawing context is made.
    SetOwnFont(GetFont());
    // The wizard's step counter counts the videos marked on the first page.
    wizard::set_marked_counter([] { return video_catalogue::instance().marked_count(); });
    wizard_ = new wizard(this, wxPoint(0, 0), GetClientSize(), wizard::kind_three_pages);
    wizard_->show_first_page();
    Centre(wxBOTH);
}
