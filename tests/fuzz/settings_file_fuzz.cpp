// The camera's settings file: any bytes read as lines come back byte for
// byte, reading never fails on content, and a file that was read can be
// saved and read again.
#include "camera_settings_file.h"
#include "text_file_lines.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string scratch_file() {
    static std::string path;
    if (path.empty()) {
        char templ[] = "/tmp/trevalon-settings-fuzz-XXXXXX";
        const int fd = mkstemp(templ);
        if (fd < 0)
            std::abort();
        close(fd);
        path = templ;
    }
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (split_text_lines(bytes).join() != bytes)
        std::abort();

    const std::string path = scratch_file();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    } else {
        std::abort();
    }
    camera_settings s;
    const settings_load_result r = load_settings(path, s);
    // The file is there and readable; only one far longer than a camera's
    // is refused as damage.
    if (r == settings_unreadable && bytes.size() <= text_file_max_bytes)
        std::abort();
    if (r == settings_loaded) {
        if (s.selected < 0 || size_t(s.selected) >= s.presets.size() ||
            s.presets.size() != s.preset_names.size())
            std::abort();
        if (!save_settings(path, s))
            std::abort();
        camera_settings again;
        if (load_settings(path, again) != settings_loaded)
            std::abort();
    }
    return 0;
}
