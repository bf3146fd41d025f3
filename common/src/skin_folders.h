// The program's folders that skins and their fallback files are found in:
// the program folder (the folder of the running executable), the program
// skins folder ("skins" inside it) and the user skins folder ("trevalon/skins"
// inside the user's data folder, $XDG_DATA_HOME or ~/.local/share). The studio
// and the command-line tools take their folders from here, so both see the
// same skins.
//
// Threading: every function may be called from any thread. The program
// folder is looked up once and kept; the user folder is read from the
// environment at every call (tests point XDG_DATA_HOME at a temporary folder).
// Ownership: results are copies.
#pragma once

#include <string>

// The folder holding the running program, without a trailing "/"; empty when
// it cannot be found.
std::string program_folder();

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share ($HOME, or the password database's home folder).
std::string user_data_folder();

// The program skins folder (user = false) or the user skins folder (true).
std::string skins_folder(bool user);

// A named skin's folder inside one of the two skins folders.
std::string skin_folder(bool user, const std::string& name);

// a + "/" + b, without doubling a "/" that a ends with; b alone when a is
// empty or b is absolute.
std::string path_join(const std::string& a, const std::string& b);

// A bare file name the program falls back to (the default font or picture):
// the name itself when it exists relative to the working folder, else the
// same name inside the program folder when that exists; empty otherwise.
std::string find_beside_program(const std::string& name);
