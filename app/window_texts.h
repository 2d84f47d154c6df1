// Texts of the main window that more than one part of the program writes.
#pragma once

// The title while no server is logged in: at start-up and after a failed image.
inline constexpr const char* kNotConnectedTitle = "Qamo -- Connection not Established";
