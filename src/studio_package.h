// studio_package: the Debian package the studio was installed from, which
// the select page offers to copy onto the camera's card (PLAYERS/LINUX) with
// a short README, so that the user can install the studio on another
// computer from the card. The program folder itself is never copied: it
// needs the libraries of the system it was installed on.
//
// The package is the file "trevalon-studio_VERSION_ARCH.deb" of this very
// build (its version and Debian architecture). It is looked for in the
// configured package folder (installation setting "package_folder", by
// default apt's cache of downloaded packages) and then beside the
// installation: in the folder that holds the installed tree (DIR for a
// studio in DIR/usr/lib/trevalon, as `dpkg -x PACKAGE DIR` lays it out).
//
// Threading: any thread for the lookups (they read the file system); the
// copy runs on the caller's thread with its ui. Ownership: values.
#pragma once

#include "file_operations.h"

#include <string>
#include <vector>

// "trevalon-studio_VERSION_ARCH.deb" for this build.
std::string studio_package_name();

// The folders looked in, in order: `package_folder` (when not empty), then
// the folder holding the installation that `program_folder` belongs to
// (none when the program does not run from an installed tree).
std::vector<std::string> studio_package_folders(const std::string& package_folder,
                                                const std::string& program_folder);

// The package as a regular file in the first of those folders that holds
// it; empty when none does.
std::string find_studio_package(const std::string& package_folder,
                                const std::string& program_folder);

// The README put beside the package on the card.
std::string studio_package_readme();

// Copies `package` and the README into `destination` on the volume
// `volume`, with the folder copy's free-space check, its question before an
// existing destination is replaced and its progress box. False when
// nothing could be copied; a copy the user declined counts as done.
bool copy_studio_package(const std::string& package, const std::string& destination,
                         const std::string& volume, file_operation_ui& ui);
