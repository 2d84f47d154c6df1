// SIGTERM and SIGINT, the two ways a desktop session or a service manager asks a program to end.
#pragma once

// Installs handler for both; system calls it interrupts are restarted where the system can.
void OnTerminationSignals(void (*handler)(int));
