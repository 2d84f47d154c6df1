// A folder private to this process (mode 0700) for the files it keeps for a moment, such as each
// frame's JPEG file: no other program, even another copy of this one, and no other user can read,
// replace or remove them there, and the process needs no right to write its current folder.
//
// It is made under $XDG_RUNTIME_DIR when that is set, else in the system's temporary folder
// ($TMPDIR, else /tmp), and removed with what it holds when the process that made it ends
// through exit() or a return from main().
#pragma once

#include <string>

// Makes the folder unless this process has it already; one that has gone since (a session's
// runtime folder removed at logout, a cleaner of old files) is made again. False, with `error`
// naming where and why, when it cannot be made.
bool MakePrivateTempDir(std::string& error);

// The folder's path; empty before it is made.
const std::string& PrivateTempDir();

// Removes the folder and everything in it. The next MakePrivateTempDir makes a new one.
void RemovePrivateTempDir();
