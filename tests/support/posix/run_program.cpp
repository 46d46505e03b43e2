/*
 * Runs the program in a forked child whose standard output and error share one pipe; the parent
 * keeps only the reading end. WaitForProgram reads that pipe to its end before waiting, so a child
 * that fills the pipe cannot block. A run is a start followed by a wait.
 */
#include "tests/support/run_program.h"
#include "tests/support/emulator.h"
#include "tests/support/posix/run_program_posix.h"

#include <sys/resource.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>

std::string ProgramPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink adds no terminating zero, so n gives the length; on failure the bare name is used.
  if (n <= 0) return "filltemplate";
  std::string path(self, static_cast<std::size_t>(n));
  // For example, /build/tests/unit_tests gives /build/tests/filltemplate.
  return path.substr(0, path.rfind('/') + 1) + "filltemplate";
}

ProgramRun RunProgram(const std::vector<std::string>& arguments) {
  return RunProgramWith(arguments, ChildSetup{});
}

ProgramRun RunProgramWith(const std::vector<std::string>& arguments, const ChildSetup& setup) {
  StartedProgram started = StartProgramWith(arguments, setup);
  return WaitForProgram(started);
}

StartedProgram StartProgram(const std::vector<std::string>& arguments) {
  return StartProgramWith(arguments, ChildSetup{});
}

StartedProgram StartProgramWith(const std::vector<std::string>& arguments,
                                const ChildSetup& setup) {
  StartedProgram started;
  int output[2];
  // Both ends close on exec, so the program keeps only the copies made with dup2.
  if (pipe2(output, O_CLOEXEC) != 0) return started;
  // Under an emulator, the program is its argument, and the emulator is
  // found on the PATH.
  std::vector<std::string> command = EmulatorCommand();
  const bool emulated = !command.empty();
  command.push_back(ProgramPath());
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    if (setup.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(setup.file_size_limit),
                         static_cast<rlim_t>(setup.file_size_limit)};
      // 126 marks a failed setup and 127 a failed exec, so a test can tell the two apart.
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (setup.user_id >= 0) {
      // The group is set first, because once the user id is dropped setgid would be refused.
      if (setgid(static_cast<gid_t>(setup.user_id)) != 0 ||
          setuid(static_cast<uid_t>(setup.user_id)) != 0) {
        _exit(126);
      }
    }
    if (emulated) {
      // execvp looks the emulator up on the PATH; execv takes the program's path as it is.
      execvp(argv[0], argv.data());
    } else {
      execv(argv[0], argv.data());
    }
    _exit(127);
  }
  // The parent's writing end has to close, or the read would never see end of file.
  close(output[1]);
  started.output = output[0];
  started.process = child;
  return started;
}

ProgramRun WaitForProgram(StartedProgram& started) {
  ProgramRun run;
  if (started.output >= 0) {
    const int fd = static_cast<int>(started.output);
    char block[4096];
    for (;;) {
      const ssize_t n = read(fd, block, sizeof block);
      if (n <= 0) break;
      run.output.append(block, static_cast<std::size_t>(n));
    }
    close(fd);
  }
  int status = 0;
  const auto child = static_cast<pid_t>(started.process);
  // Only a normal exit sets the status; a child killed by a signal leaves -1.
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  // Reset so that a second wait finds no process or pipe.
  started = StartedProgram{};
  return run;
}
