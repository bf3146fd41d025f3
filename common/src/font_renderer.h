// The overlay's font renderer (SDL2_ttf): started once per process, fonts
// opened and closed under one lock, and the fallback font a text widget uses
// when its own font cannot be opened.
//
// Threading: every function may be called from any thread. FreeType's
// library object is shared by all fonts, so opening and closing take a
// process-wide lock; a font is then used (measured, rendered) by one thread
// at a time, which the widget that owns it guarantees.
// Ownership: font_open's result belongs to the caller, who gives it back to
// font_close.
#pragma once

#include <SDL_ttf.h>
#include <string>

// Starts SDL2_ttf the first time it is called; false when it cannot start.
bool font_renderer_start();

// Largest font size a layout may ask for (points, which are pixels here):
// far above any legible overlay, well below what exhausts memory.
constexpr int FONT_MAX_SIZE = 2000;

// Opens a TrueType file at a size in points (72 dots an inch, so points are
// pixels); null when the file cannot be opened as a font, is no regular file
// (a FIFO is refused, not waited on) or the size is not positive or above
// FONT_MAX_SIZE.
TTF_Font* font_open(const std::string& path, int size);
void font_close(TTF_Font* font);

// The fallback font's name, "arial.ttf".
extern const char* const FALLBACK_FONT_NAME;

// Where the fallback font is: "arial.ttf" in the working folder, else beside
// the program, else the file fontconfig matches for the family Arial (on most
// systems a metric-compatible free font). Empty when none exists.
std::string fallback_font_path();
