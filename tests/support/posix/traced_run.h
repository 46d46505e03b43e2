// The real program run under strace, which stops it at a chosen system
// call on one file with a signal, as a terminal's Ctrl-C, a time-out's
// SIGTERM or the out-of-memory killer's SIGKILL would stop it there.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/emulator.h"

// How a run ended.
struct Ended {
  bool by_signal = false;
  int number = -1;  // the signal, or the exit status
};

// Settings of the run's own environment: a name and its value.
using RunSettings = std::vector<std::pair<std::string, std::string>>;

// Runs `command` with standard output and error on /dev/null and no core
// dump (SIGQUIT's default action would leave one), with `settings` added to
// its environment.
inline Ended RunQuietly(const std::vector<std::string>& command, const RunSettings& settings = {}) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
    // The sanitizer build's leak check cannot run under a tracer, and would
    // end the program with status 1 at its end.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string options =
        std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  Ended ended;
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return ended;
  ended.by_signal = WIFSIGNALED(status);
  ended.number = ended.by_signal ? WTERMSIG(status) : WEXITSTATUS(status);
  return ended;
}

// Why strace cannot stop the program here; empty when it can.
inline std::string WhyNoStrace() {
  if (UnderEmulator()) return "under an emulator strace would stop the emulator's calls";
  const Ended tried = RunQuietly({"strace", "-qq", "-o", "/dev/null", "true"});
  if (tried.by_signal || tried.number == 127) return "strace is missing";
  if (tried.number != 0) return "strace cannot trace here (no ptrace)";
  return "";
}

// strace, tracing only the calls on `file` (which need not exist yet),
// does `action` ("signal=KILL", "error=EIO") to the calls of `calls` on it
// that `when` picks ("3" the third, "3+" the third and every one after).
inline std::vector<std::string> StraceInjectCommand(const std::string& file,
                                                    const std::string& calls,
                                                    const std::string& action,
                                                    const std::string& when) {
  return {"strace",
          "-f",
          "-qq",
          "-o",
          "/dev/null",
          "-P",
          file,
          "-e",
          "trace=" + calls,
          "-e",
          "inject=" + calls + ":" + action + ":when=" + when};
}

// strace sends `signal` as the program enters the `nth` of `calls` on `file`.
inline std::vector<std::string> StraceCommand(const std::string& file, const std::string& calls,
                                              const char* signal, int nth) {
  return StraceInjectCommand(file, calls, std::string("signal=") + signal, std::to_string(nth));
}

// strace, writing the `calls` on `file` to `trace`, one line each.
inline std::vector<std::string> StraceLogCommand(const std::string& file, const std::string& calls,
                                                 const std::string& trace) {
  return {"strace", "-f", "-qq", "-o", trace, "-P", file, "-e", "trace=" + calls};
}

// How many lines of a trace name `call` (a line per call).
inline int CallsIn(const std::string& trace, const std::string& call) {
  int calls = 0;
  std::size_t line = 0;
  while (line < trace.size()) {
    std::size_t end = trace.find('\n', line);
    if (end == std::string::npos) end = trace.size();
    const std::size_t at = trace.find(call + "(", line);
    if (at < end && (at == line || trace[at - 1] == ' ')) ++calls;
    line = end + 1;
  }
  return calls;
}
