// Process entry: hands control to the GUI framework.
#include "trwiz_app.h"

wxIMPLEMENT_APP(trwiz_app);
