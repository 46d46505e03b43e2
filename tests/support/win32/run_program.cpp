/*
 * Starts filltemplate.exe from the test program's own folder with the given arguments and collects
 * everything it writes, standard output and standard error together in one pipe, with its exit
 * status. StartProgram launches it and hands back the process and the read end of the pipe;
 * WaitForProgram drains the pipe, waits, and releases both; RunProgram chains the two. A start
 * that fails leaves the default StartedProgram, which WaitForProgram turns into the default run.
 */
#include "tests/support/run_program.h"

#include <windows.h>

#include <string>

#include "tests/support/real_files.h"

namespace {

// Quotes one argument so that CommandLineToArgvW gives it back unchanged:
// backslashes count only in front of a quote, where each is doubled.
std::wstring QuoteArgument(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n+1: n pairs for the backslashes themselves and one
    // that escapes the quote, so a\"b is written a\\\"b.
    if (c == L'"')
      quoted.append(backslashes * 2 + 1, L'\\');
    else
      quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

}  // namespace

std::string ProgramPath() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  path = path.substr(0, path.rfind(L'\\') + 1) + L"filltemplate.exe";
  // A length of -1 makes the count include the terminating null, which pop_back removes after the
  // conversion.
  const int size = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  utf8.pop_back();
  return utf8;
}

ProgramRun RunProgram(const std::vector<std::string>& arguments) {
  StartedProgram started = StartProgram(arguments);
  return WaitForProgram(started);
}

StartedProgram StartProgram(const std::vector<std::string>& arguments) {
  StartedProgram started;
  const std::wstring program = NativePath(ProgramPath());
  std::wstring command_line = QuoteArgument(program);
  for (const std::string& argument : arguments)
    command_line += L" " + QuoteArgument(NativePath(argument));

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return started;
  // Only the write end is inherited, so the child gets no handle to the read end.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  // wine on a loaded machine now and then fails to start a process at all;
  // that says nothing of the program, so the start is tried again.
  BOOL created = FALSE;
  for (int attempt = 0; attempt < 3 && !created; ++attempt) {
    if (attempt > 0) Sleep(500);
    // The command line is passed as a writable buffer because CreateProcessW may modify it; naming
    // the program as well keeps the system from searching for it.
    created = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, nullptr, &startup, &process);
  }
  // The parent's copy of the write end is closed here; otherwise the pipe would never report its
  // end and the read in WaitForProgram would block after the child exits.
  CloseHandle(write_end);
  if (!created) {
    CloseHandle(read_end);
    return started;
  }
  CloseHandle(process.hThread);
  started.process = reinterpret_cast<std::intptr_t>(process.hProcess);
  started.output = reinterpret_cast<std::intptr_t>(read_end);
  return started;
}

ProgramRun WaitForProgram(StartedProgram& started) {
  ProgramRun run;
  if (started.process == -1) return run;
  const auto read_end = reinterpret_cast<HANDLE>(started.output);
  const auto process = reinterpret_cast<HANDLE>(started.process);
  char block[4096];
  DWORD n = 0;
  while (ReadFile(read_end, block, sizeof block, &n, nullptr) && n > 0) run.output.append(block, n);
  WaitForSingleObject(process, INFINITE);
  DWORD status = 0;
  // If the exit code cannot be read, run.status keeps its default.
  if (GetExitCodeProcess(process, &status)) run.status = static_cast<int>(status);
  CloseHandle(process);
  CloseHandle(read_end);
  // The handles are now closed, so `started` is reset so that they are not used again.
  started = StartedProgram{};
  return run;
}
