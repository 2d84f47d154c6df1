// Where the programs find their read-only data files, such as the start-up palette bw.pal: beside
// the program in the build tree, and in share/qamo beside the program's bin folder once installed
// (/usr/bin/qamo reads /usr/share/qamo/bw.pal). Both places are taken from the program's own
// folder, so a copy installed under any prefix, or unpacked under a DESTDIR, finds its own data.
#pragma once

#include <string>

// The data folder of an installed program in exeDir: exeDir's parent folder + "/share/qamo".
std::string InstalledDataDir(const std::string& exeDir);

// The path of the data file `name` for a program in exeDir: beside the program, else in its
// installed data folder; empty when neither holds it.
std::string FindDataFile(const std::string& name, const std::string& exeDir);
