// The built-in pictures, addressed by number (0 to 13, and 10063 to 10073 for
// the same pictures as 3 to 13), and the application icon. The artwork is the
// program's own (house_art); this turns it into toolkit pictures.
//
// Threading: GUI thread only. Pictures are made on first use and kept for the
// process; every call returns the caller's own copy (toolkit pictures share
// their pixels until written).
#pragma once

#include <wx/bitmap.h>
#include <wx/iconbndl.h>
#include <wx/image.h>

// The picture with this number, or an invalid (empty) image for any other
// number.
wxImage builtin_image(int number);

// The same picture as a bitmap, or an invalid bitmap.
wxBitmap builtin_bitmap(int number);

// The application icon ("TRLOGO") in every size of the icon set.
wxIconBundle builtin_app_icon();
