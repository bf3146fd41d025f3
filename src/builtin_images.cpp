#include "builtin_images.h"

#include "house_art.h"

#include <map>

namespace {

wxImage to_image(const art_image& art) {
    if (art.empty()) {
        return wxImage();
    }
    wxImage img(art.width, art.height, false);
    std::copy(art.rgb.begin(), art.rgb.end(), img.GetData());
    if (art.has_alpha()) {
        img.InitAlpha();
        std::copy(art.alpha.begin(), art.alpha.end(), img.GetAlpha());
    }
    return img;
}

} // namespace

wxImage builtin_image(int number) {
    int w = 0;
    int h = 0;
    house_art_picture_size(number, &w, &h);
    if (w == 0) {
        return wxImage();
    }
    // The page background alone takes a noticeable moment to draw; every page
    // and dialog asks for the same few pictures, so each is drawn once.
    static std::map<int, wxImage> cache;
    const int key = number >= 10063 ? number - 10060 : number;
    auto it = cache.find(key);
    if (it == cache.end()) {
        it = cache.emplace(key, to_image(house_art_picture(key))).first;
    }
    return it->second.Copy();
}

wxBitmap builtin_bitmap(int number) {
    const wxImage img = builtin_image(number);
    return img.IsOk() ? wxBitmap(img) : wxBitmap();
}

wxIconBundle builtin_app_icon() {
    wxIconBundle bundle;
    for (int size : house_art_icon_sizes()) {
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(to_image(house_art_icon(size))));
        bundle.AddIcon(icon);
    }
    return bundle;
}
