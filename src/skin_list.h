// skin_list: the overlay skins the user can choose from: every sub-folder of
// the program's skins folder, then of the user's, that holds a
// "screenshot.png" whose header is that of a PNG picture of a size we decode
// and a "layout.xml". The layout is read only when a video is rendered.
//
// The screenshots are 1920 x 1080 pictures; decoding all of them took a
// fifth of the studio's start. The list therefore checks only each
// screenshot's signature and header (a few dozen bytes) and decodes the
// picture the first time someone asks for it. A screenshot whose header is
// sound but whose data then does not decode gives an empty bitmap, without
// a message, as a skin without a picture.
//
// Threading: GUI thread only. The list is built once, on first use;
// skins added to the folders while the program runs appear after a restart.
// Ownership: the list owns its entries and their screenshots; callers get
// pointers that stay valid as long as the list.
#pragma once

#include <wx/bitmap.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct skin_entry {
    int32_t number = 0;    // position in the list, from 0
    std::string name;      // the skin's folder name
    std::string folder;    // where it is: the layout and its files
    uint8_t user_skin = 0; // 1 for a skin of the user's skins folder

    // The skin's screenshot, decoded on the first call and kept; an empty
    // bitmap (IsOk() false) when the file no longer reads or its data does
    // not decode.
    const wxBitmap& screenshot() const;
    // Whether the screenshot has been decoded (or tried) yet.
    bool screenshot_decoded() const { return decoded_; }

private:
    mutable wxBitmap screenshot_;
    mutable bool decoded_ = false;
};

class skin_list {
public:
    static constexpr const char* screenshot_file = "screenshot.png";
    static constexpr const char* layout_file = "layout.xml";

    // Lists the skins of the two folders (either may be missing); within
    // each folder the skins are sorted by name, so the order does not depend
    // on the file system.
    skin_list(const std::string& program_skins_folder, const std::string& user_skins_folder);
    skin_list(const skin_list&) = delete;
    skin_list& operator=(const skin_list&) = delete;

    // The program's list, built on first use from the program's and the
    // user's skins folders (skin_folders.h).
    static skin_list& instance();
    // Rebuilds the program's list from other folders (tests, and tools that
    // show skins from elsewhere). Pointers into the old list become invalid.
    static void use_folders(const std::string& program_skins_folder,
                            const std::string& user_skins_folder);

    // The entry with that number, or null.
    const skin_entry* find_entry(int32_t number) const;
    // The first entry of that name (a program skin before a user skin of the
    // same name), or null.
    const skin_entry* find_by_name(const std::string& name) const;
    int32_t size() const { return static_cast<int32_t>(entries_.size()); }

    // Iteration with the list's cursor: the first entry (or null), then each
    // following one until null.
    const skin_entry* first();
    const skin_entry* next();

private:
    void add_folder(const std::string& folder, uint8_t user_skin);

    std::vector<std::unique_ptr<skin_entry>> entries_;
    size_t cursor_ = 0;
};
