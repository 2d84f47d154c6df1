// The program's main window, as the application object is told to make it: the main frame with
// its view, the capture window made inside the view, and the start-up picture.
#pragma once

#include "ui/app_main_frame.h"

MainWindowTemplate QamoDocTemplate();
