// Folder operations used to copy the studio onto the camera's card: measure a
// folder tree, empty a folder, copy a tree asking before a file is replaced,
// and the whole copy with its free-space check and its questions.
//
// The operations talk to the user only through file_operation_ui, so the
// program shows its own message and progress boxes and tests answer
// themselves. Links to folders are never followed: a walk cannot loop, and
// emptying a folder never reaches outside it. Only regular files (or links
// to them) are measured and copied.
//
// Threading: the calling thread (the GUI thread in the program); each call
// runs to its end. Ownership: the caller's ui outlives the call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A progress box in indeterminate mode.
class operation_progress {
public:
    virtual ~operation_progress() = default;
    virtual void pulse() = 0;
    virtual void set_message(const std::string& text) = 0;
};

class file_operation_ui {
public:
    virtual ~file_operation_ui() = default;
    // Shows a progress box with caption "Trevalon Studio" and `message`; it
    // closes when the returned object is destroyed.
    virtual std::unique_ptr<operation_progress> open_progress(const std::string& message) = 0;
    // A question with Yes and No; true only for Yes.
    virtual bool ask_yes_no(const std::string& message, const std::string& caption) = 0;
    // A message with an OK button.
    virtual void tell(const std::string& message, const std::string& caption) = 0;
    // Free bytes on the volume holding `path`; none when it cannot be told.
    virtual std::optional<uint64_t> free_space(const std::string& path) = 0;
};

// Free bytes available to the user on the volume holding `path`.
std::optional<uint64_t> volume_free_space(const std::string& path);

// Total size in bytes of the files below `folder`, hidden ones and all
// sub-folders included; a file whose size cannot be read adds nothing.
double folder_size(const std::string& folder);

// Deletes everything below `folder` (the folder itself stays) with a progress
// box "Deleting directory, please wait.."; true when everything went.
bool empty_folder(const std::string& folder, file_operation_ui& ui);

// Copies the files and sub-folders of `source` (hidden ones left out) into
// `destination`, creating it; asks before replacing an existing file. A file
// that cannot be copied is passed over (an older one in its place stays) and
// the rest are copied. False when `source` is no folder, `destination`
// cannot be made, or a file or sub-folder could not be copied.
bool copy_tree(const std::string& source, const std::string& destination, operation_progress* box,
               file_operation_ui& ui);

// The whole copy: refuses (with a message) when the source is empty or the
// volume `volume` has not room for it, offers to delete an existing
// `destination` first, then copies the tree with a progress box; a copy
// that did not wholly succeed names the first file it could not write.
bool copy_folder(const std::string& source, const std::string& destination,
                 const std::string& volume, file_operation_ui& ui);
