// The application tests run the application object with the program's own main window: every
// test program installs the program's template before the first test, as qamo's main() does.
#pragma once

class CMainFrame;

// The main frame the application object made, or null.
CMainFrame* MainFrame();
