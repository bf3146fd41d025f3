/*
 * Builds the list of usable skins by scanning two folders and serves it by number, by name or
 * through a cursor. The constructor scans the program folder, then the user folder, and keeps a
 * sub-folder only when both its layout and an acceptable screenshot header are found. Full
 * decoding waits for the first screenshot() call, which checks the header again. instance() and
 * use_folders() share one process-wide holder, so replacing the list there changes what later
 * instance() calls return.
 */
#include "skin_list.h"

#include "picture_header.h"
#include "skin_folders.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

skin_list::skin_list(const std::string& program_skins_folder,
                     const std::string& user_skins_folder) {
    // wxImage keeps one global handler table and owns what is added to it, so the check stops a
    // second list from registering PNG twice.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    add_folder(program_skins_folder, 0);
    add_folder(user_skins_folder, 1);
    cursor_ = 0;
}

namespace {

std::unique_ptr<skin_list>& program_list() {
    // Starts out null. If use_folders() fills it first, instance() never scans the standard
    // folders.
    static std::unique_ptr<skin_list> list;
    return list;
}

// Whether the file starts like a PNG of a size we would decode: its
// signature and IHDR chunk, read from the first bytes only.
bool screenshot_header_acceptable(const std::string& path) {
    // A PNG signature and IHDR chunk take 33 bytes together, so 64 cover them. A shorter file is
    // judged on the bytes it gave.
    uint8_t head[64];
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    const picture_header header = read_picture_header(head, got, false);
    return header.format == picture_format::png && picture_header_acceptable(header);
}

// A skin's sample picture. The header is checked again on the bytes the
// decoder reads (the file may have changed since the list was made); a
// damaged picture gives an empty bitmap, no message box.
wxBitmap load_screenshot(const std::string& path) {
    std::string bytes;
    if (!read_picture_file(path, &bytes))
        return wxBitmap();
    const picture_header header =
        read_picture_header(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false);
    if (header.format != picture_format::png || !picture_header_acceptable(header))
        return wxBitmap();
    // Silences wxWidgets' error messages until the function returns, so it has to be in place
    // before LoadFile().
    wxLogNull quiet;
    // The stream reads straight from the buffer without copying it, so bytes must outlive it.
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxImage image;
    if (!image.LoadFile(in, wxBITMAP_TYPE_PNG) || !image.IsOk())
        return wxBitmap();
    return wxBitmap(image);
}

} // namespace

const wxBitmap& skin_entry::screenshot() const {
    if (!decoded_) {
        // Set before the attempt, so a picture that fails to decode is not read again on each
        // call.
        decoded_ = true;
        screenshot_ = load_screenshot((fs::path(folder) / skin_list::screenshot_file).string());
    }
    return screenshot_;
}

skin_list& skin_list::instance() {
    std::unique_ptr<skin_list>& list = program_list();
    if (!list)
        list = std::make_unique<skin_list>(skins_folder(false), skins_folder(true));
    return *list;
}

void skin_list::use_folders(const std::string& program_skins_folder,
                            const std::string& user_skins_folder) {
    // The new list is complete before the assignment destroys the old one.
    program_list() = std::make_unique<skin_list>(program_skins_folder, user_skins_folder);
}

void skin_list::add_folder(const std::string& folder, uint8_t user_skin) {
    if (folder.empty())
        return;
    std::error_code ec;
    std::vector<std::string> names;
    // With an error code the iterator doesn't throw: a missing folder simply yields no names, and
    // an error midway ends the loop with the names found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind))
            names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        const fs::path skin = fs::path(folder) / name;
        bool has_layout = false;
        bool has_screenshot = false;
        // Names are compared exactly; hidden files are listed like others.
        std::error_code list_ec;
        for (fs::directory_iterator it(skin, list_ec), end; !list_ec && it != end;
             it.increment(list_ec)) {
            const std::string file = it->path().filename().string();
            std::error_code kind;
            if (!it->is_regular_file(kind))
                continue;
            if (file == layout_file) {
                has_layout = true;
            } else if (file == screenshot_file) {
                has_screenshot = screenshot_header_acceptable(it->path().string());
            }
        }
        if (!has_layout || !has_screenshot)
            continue;
        auto entry = std::make_unique<skin_entry>();
        // The size before the push is the new entry's index, which find_entry() relies on.
        // Numbering runs on across folders: after three program skins (0 to 2) the first user skin
        // gets 3.
        entry->number = static_cast<int32_t>(entries_.size());
        entry->name = name;
        entry->folder = skin.string();
        entry->user_skin = user_skin;
        entries_.push_back(std::move(entry));
    }
}

const skin_entry* skin_list::find_entry(int32_t number) const {
    if (number < 0 || number >= size())
        return nullptr;
    return entries_[size_t(number)].get();
}

const skin_entry* skin_list::find_by_name(const std::string& name) const {
    for (const auto& entry : entries_)
        if (entry->name == name)
            return entry.get();
    return nullptr;
}

const skin_entry* skin_list::first() {
    cursor_ = 0;
    return entries_.empty() ? nullptr : entries_.front().get();
}

const skin_entry* skin_list::next() {
    // Parking the cursor at the size keeps later calls returning null until first() resets it.
    // With two entries, first() gives 0, next() gives 1, then null. On an empty list, 0 + 1 >= 0
    // also gives null.
    if (cursor_ + 1 >= entries_.size()) {
        cursor_ = entries_.size();
        return nullptr;
    }
    return entries_[++cursor_].get();
}
