// help_request: the desktop programs answer --help (or -h) on the terminal
// before the toolkit starts, so the answer needs no display and opens no
// window; every other command line goes to the toolkit.
//
// Typical use, as the whole of main:
//
//   return run_unless_help(argc, argv, usage);
//
// Threading: the main thread, before any other. Ownership: none.
#pragma once

#include <cstdio>
#include <cstring>
#include <wx/init.h>

inline int run_unless_help(int argc, char** argv, const char* usage) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    return wxEntry(argc, argv);
}
