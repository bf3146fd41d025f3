/*
 * Answers from two environment variables and one look at the file system, without connecting to
 * the bus; an empty variable counts as unset.
 */
#include "session_bus.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

bool session_bus_known() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    return runtime && *runtime && ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 &&
           S_ISSOCK(st.st_mode);
}
