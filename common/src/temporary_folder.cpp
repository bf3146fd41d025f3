/*
 * Takes the first of three environment variables that is not empty, without checking that the
 * folder exists.
 */
#include "temporary_folder.h"

#include <cstdio>
#include <cstdlib>

std::string temporary_folder() {
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
#ifdef P_tmpdir
    return P_tmpdir;
#else
    return "/tmp";
#endif
}
