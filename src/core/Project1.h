#pragma once

#include "Forms.h"

// The program's entry: checks the command line, creates the configurator window, hands it
// both paths and runs the event loop. Always returns 0.
int Project1Main(IPlatform& platform);
