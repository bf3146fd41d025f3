// The folder for the program's temporary files (reply files, clips,
// downloads): $TMPDIR, $TMP or $TEMP when set, else the system's.
//
// Threading: any thread; reads the environment only.
#pragma once

#include <string>

std::string temporary_folder();
