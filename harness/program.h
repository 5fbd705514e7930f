// Starting the saver's code on the host platform without its process entry: for tests, the
// frame recorder and the benchmarks, which run the program's pieces many times in one process.
#pragma once

#include "platform/platform.h"

// Every piece of the program's process-wide state as a new process has it, on a fresh host
// platform.
void FreshProgram();

// Registers the saver's class and makes its window as the process entry does (an 800 x 600
// popup), without a timer or a display. Null when the platform refuses.
HWND MakeSaverWindow();
