// SIGTERM, SIGINT and SIGHUP close the main window the way the user would, so that a logout, a
// service manager's stop or a terminal that goes away still saves the settings.
#pragma once

class QWidget;

// Catches the signals from now on; one that arrives before the main window exists waits for it.
void CatchTerminationSignals();
// Closes mainWindow when a caught signal arrives (at once if one already has), and the boxes
// that are up in front of it.
void CloseOnTerminationSignals(QWidget* mainWindow);
// A caught signal has arrived: the program is ending, and a box would only hold it up.
bool TerminationRequested();
