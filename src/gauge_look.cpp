#include "gauge_look.h"

#include "house_style.h"

#include <algorithm>
#include <string>
#include <wx/gauge.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#include <glib-object.h>
#endif

void give_gauge_full_height(wxGauge* gauge) {
#ifdef __WXGTK__
    if (!gauge || !gauge->GetHandle())
        return;
    // GTK is loaded with the toolkit; its style functions are found at run
    // time, so the build needs no GTK headers of its own.
    using provider_maker = void* (*)();
    using css_loader = int (*)(void*, const char*, long, void*);
    using context_getter = void* (*)(void*);
    using provider_adder = void (*)(void*, void*, unsigned);
    static const auto new_provider =
        reinterpret_cast<provider_maker>(dlsym(RTLD_DEFAULT, "gtk_css_provider_new"));
    static const auto load_css =
        reinterpret_cast<css_loader>(dlsym(RTLD_DEFAULT, "gtk_css_provider_load_from_data"));
    static const auto style_context =
        reinterpret_cast<context_getter>(dlsym(RTLD_DEFAULT, "gtk_widget_get_style_context"));
    static const auto add_provider =
        reinterpret_cast<provider_adder>(dlsym(RTLD_DEFAULT, "gtk_style_context_add_provider"));
    if (!new_provider || !load_css || !style_context || !add_provider)
        return;
    // The trough and the bar as high as the gauge (less the trough's
    // border), the bar in the house accent; above the theme's own rules.
    constexpr unsigned k_application_priority = 600;
    const int height = std::max(gauge->GetSize().y - 2, 1);
    const wxColour accent = house_accent_colour();
    const std::string colour = "rgb(" + std::to_string(accent.Red()) + "," +
                               std::to_string(accent.Green()) + "," +
                               std::to_string(accent.Blue()) + ")";
    const std::string css =
        "progressbar trough, progressbar progress { min-height: " + std::to_string(height) +
        "px; }\n"
        "progressbar progress { background-color: " +
        colour + "; border-color: " + colour + "; }\n";
    void* provider = new_provider();
    if (!provider)
        return;
    if (load_css(provider, css.c_str(), long(css.size()), nullptr))
        if (void* context = style_context(gauge->GetHandle()))
            add_provider(context, provider, k_application_priority);
    g_object_unref(provider);
#else
    (void)gauge;
#endif
}
