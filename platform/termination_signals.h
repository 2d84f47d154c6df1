// SIGTERM, SIGINT and SIGHUP, the ways a desktop session, a service manager or a terminal that
// goes away asks a program to end.
#pragma once

// Installs handler for each; system calls it interrupts are restarted where the system can. A
// SIGHUP that was ignored when the program started (nohup) stays ignored. After the handler ran,
// TerminationWakeFd() becomes readable.
void OnTerminationSignals(void (*handler)(int));

// A descriptor that becomes readable when one of the signals came, so that a wait which watches
// it ends at once instead of looking at a flag now and then; -1 until OnTerminationSignals.
// Whoever watches it empties it with ClearTerminationWake() and looks at its own flag.
int TerminationWakeFd();
void ClearTerminationWake();
