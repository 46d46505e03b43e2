// The operating system's own implementation of Platform, for the program's
// entry and for tests that work on real files. Each platform directory
// defines it; CMake links the one that matches the build.
#pragma once

#include "platform/platform.h"

// One object for the whole process. On POSIX its command line is empty (the
// entry builds its own PosixPlatform from main's arguments); on Windows it
// splits the process's real command line.
Platform& SystemPlatform();
