// house_fonts: the program's typefaces. The windows ask for "Rockwell" and
// "Helvetica"; where a face is not installed, fontconfig names the installed
// face that stands in for it (a serif for Rockwell, the metric-compatible
// sans for Helvetica), so the windows always get a real font.
//
// Threading: GUI thread only. Resolved face names are kept for the process.
#pragma once

#include <wx/font.h>
#include <wx/string.h>

// The installed face that fontconfig picks for `wanted`.
wxString house_face(const wxString& wanted);

// A font of the given size and weight with `wanted` (or its stand-in) as face.
wxFont house_font(int point_size, wxFontWeight weight, const wxString& wanted);
