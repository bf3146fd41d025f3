#include "font_renderer.h"

#include "file_checks.h"
#include "skin_folders.h"

#include <cstdio>
#include <fontconfig/fontconfig.h>
#include <mutex>
#include <unistd.h>

const char* const FALLBACK_FONT_NAME = "arial.ttf";

namespace {

std::mutex& font_lock() {
    static std::mutex m;
    return m;
}

std::string fontconfig_arial() {
    std::string path;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Arial"));
    if (pattern) {
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        if (match) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
                path = reinterpret_cast<const char*>(file);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return path;
}

} // namespace

bool font_renderer_start() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        std::lock_guard<std::mutex> guard(font_lock());
        started = TTF_WasInit() > 0 || TTF_Init() == 0;
    });
    return started;
}

TTF_Font* font_open(const std::string& path, int size) {
    if (path.empty() || size <= 0 || size > FONT_MAX_SIZE || !font_renderer_start())
        return nullptr;
    // A regular file only: a FIFO named like a font would stop the thread
    // that draws the overlay for good.
    const int fd = open_regular_file(path);
    if (fd < 0)
        return nullptr;
    std::FILE* f = fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    SDL_RWops* source = SDL_RWFromFP(f, SDL_TRUE);
    if (!source) {
        std::fclose(f);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(font_lock());
    // The font takes the file over, also when it cannot be opened as one.
    return TTF_OpenFontRW(source, 1, size);
}

void font_close(TTF_Font* font) {
    if (!font)
        return;
    std::lock_guard<std::mutex> guard(font_lock());
    TTF_CloseFont(font);
}

std::string fallback_font_path() {
    const std::string local = find_beside_program(FALLBACK_FONT_NAME);
    if (!local.empty())
        return local;
    // Asking fontconfig scans the font folders; the answer does not change
    // while the program runs.
    static std::once_flag once;
    static std::string matched;
    std::call_once(once, [] { matched = fontconfig_arial(); });
    return matched;
}
