// Process entry: hands control to the GUI framework. A request for help is
// answered on the terminal first, without a display and without opening the
// studio's window (which would also start its update check and login).
#include "trwiz_app.h"

#include <cstdio>
#include <cstring>

wxIMPLEMENT_APP_NO_MAIN(trwiz_app);

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs("usage: trevalon-studio [--help]\n"
                   "\n"
                   "The desktop companion of the Trevalon VX-CAM: lists the camera's\n"
                   "recordings, previews and trims them, renders their GPS telemetry\n"
                   "onto the picture and shares them with the community. It takes no\n"
                   "other arguments; see trevalon-studio(1).\n",
                   stdout);
        return 0;
    }
    return wxEntry(argc, argv);
}
