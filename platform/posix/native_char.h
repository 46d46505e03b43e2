// POSIX paths are byte strings, passed on exactly as the command line gave them.
#pragma once

using PathChar = char;
