// Starts the real filltemplate program as a separate process, the way a
// build script would, and collects its exit status and anything it printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramRun {
  int status = -1;     // the exit status, or -1 when it could not be started or did not exit
  std::string output;  // everything written to standard output and standard error
};

// The program built beside the running test program.
std::string ProgramPath();

// Runs the program with `arguments` (UTF-8), each passed as one argument.
ProgramRun RunProgram(const std::vector<std::string>& arguments);

// A run started and not yet waited for, so that several can run at once.
struct StartedProgram {
  std::intptr_t process = -1;  // the process id or handle; -1 when it could not start
  std::intptr_t output = -1;   // the reading end of its output pipe
};
StartedProgram StartProgram(const std::vector<std::string>& arguments);
// Collects the output until the program closes it, then its exit status.
ProgramRun WaitForProgram(StartedProgram& started);
