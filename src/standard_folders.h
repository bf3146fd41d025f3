// The program's standard folders, as path texts without a trailing "/":
// the user's documents folder, the folder of the running program and the
// save folder where rendered videos go. The skins folders are in
// skin_folders.h.
//
// Threading: the folder functions read the environment and the file system
// and may run on any thread; the save folder and the program folder override
// are process-wide and belong to the GUI thread. Ownership: values.
#pragma once

#include <string>

// The user's documents folder. Starts from the XDG documents folder
// (XDG_DOCUMENTS_DIR, else user-dirs.dirs in the XDG configuration folder,
// else ~/Documents); when that does not exist a sibling "Documents", then
// "My Documents", else its parent. The result is normalised (absolute, no
// "." or "..", "~" and $VARIABLES expanded) and created when missing; when
// it cannot be, the program folder is used.
std::string documents_folder();

// The folder holding the running studio (program_folder() of
// skin_folders.h, where the skins folders are found too), unless tests
// pretend it runs from elsewhere.
std::string studio_program_folder();
// Makes studio_program_folder() answer `folder` (empty: the real one again).
void set_program_folder_override(const std::string& folder);

// The folder rendered videos are saved to.
const std::string& save_folder();
void set_save_folder(const std::string& folder);

// Makes `path` absolute and normal: "~" and $NAME / ${NAME} expanded,
// relative to the working folder, "." and ".." resolved lexically, no
// trailing "/".
std::string normalise_path(const std::string& path);
