// POSIX-only ways to start the program: under a file size limit, or as
// another user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

struct ChildSetup {
  std::int64_t file_size_limit = -1;  // RLIMIT_FSIZE in bytes; -1 leaves it
  int user_id = -1;                   // run as this user and group id; -1 stays
};

ProgramRun RunProgramWith(const std::vector<std::string>& arguments, const ChildSetup& setup);
StartedProgram StartProgramWith(const std::vector<std::string>& arguments, const ChildSetup& setup);
