// SIGTERM and SIGINT close the main window the way the user would, so that a logout or a
// service manager's stop still saves the settings.
#pragma once

class QWidget;

void CloseOnTerminationSignals(QWidget* mainWindow);
