// SIGTERM, SIGINT and SIGHUP, the ways a desktop session, a service manager or a terminal that
// goes away asks a program to end.
#pragma once

// Installs handler for each; system calls it interrupts are restarted where the system can. A
// SIGHUP that was ignored when the program started (nohup) stays ignored.
void OnTerminationSignals(void (*handler)(int));
