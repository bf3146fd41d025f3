/*
 * Turns a wanted face name into a font family that fontconfig finds on this machine, and builds
 * fonts from it. house_font asks house_face, which runs the fontconfig match only for a name not
 * yet in its cache. That cache lasts for the whole run and has no lock, so calls must not overlap
 * across threads.
 */
#include "house_fonts.h"

#include <fontconfig/fontconfig.h>
#include <map>

namespace {

// The generic family that stands in when a wanted face is missing: Rockwell
// is a slab serif, everything else the program names is a sans.
const char* generic_for(const wxString& wanted) {
    return wanted.CmpNoCase("Rockwell") == 0 ? "serif" : "sans-serif";
}

wxString match_face(const wxString& wanted) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) {
        return wanted;
    }
    const wxScopedCharBuffer utf8 = wanted.utf8_str();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.data()));
    // Added second, so it ranks below the wanted family.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic_for(wanted)));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    // Remains the result if no family can be read.
    wxString face = wanted;
    FcChar8* family = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family) {
        // Copied now, because family points into match, which is destroyed below.
        face = wxString::FromUTF8(reinterpret_cast<const char*>(family));
    }
    if (match) {
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return face;
}

} // namespace

wxString house_face(const wxString& wanted) {
    static std::map<wxString, wxString> resolved;
    auto it = resolved.find(wanted);
    if (it == resolved.end()) {
        it = resolved.emplace(wanted, match_face(wanted)).first;
    }
    return it->second;
}

wxFont house_font(int point_size, wxFontWeight weight, const wxString& wanted) {
    return wxFont(wxFontInfo(point_size).FaceName(house_face(wanted)).Weight(weight));
}
