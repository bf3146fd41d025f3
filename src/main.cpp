// Process entry: hands control to the GUI framework. A request for help is
// answered on the terminal first, without a display and without opening the
// studio's window (which would also start its update check and login).
#include "help_request.h"
#include "trwiz_app.h"

wxIMPLEMENT_APP_NO_MAIN(trwiz_app);

int main(int argc, char** argv) {
    trwiz_app::skip_toolkit_gl();
    return run_unless_help(argc, argv,
                           "usage: trevalon-studio [--help]\n"
                           "\n"
                           "The desktop companion of the Trevalon VX-CAM: lists the camera's\n"
                           "recordings, previews and trims them, renders their GPS telemetry\n"
                           "onto the picture and shares them with the community. It takes no\n"
                           "other arguments; see trevalon-studio(1).\n");
}
