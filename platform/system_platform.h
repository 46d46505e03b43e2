// The operating system's own implementation of Platform, for tests that work
// on real files. Each platform directory defines it; CMake links the one that
// matches the build. The program's entries build their own platform object,
// each from what its start-up gives.
#pragma once

#include "platform/platform.h"

// One object for the whole process. Its command line is the process's own on
// Windows and empty on POSIX, where only main has the arguments.
Platform& SystemPlatform();
