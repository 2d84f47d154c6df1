// Message boxes of the windowed program: modal QMessageBoxes owned by the main window.
#pragma once

void InstallQtMessageBoxes();
