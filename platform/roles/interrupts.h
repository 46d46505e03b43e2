// The interrupts role: the signals that would end the process from outside
// (an interrupt from the terminal, a time-out's SIGTERM, a closed terminal's
// SIGHUP) wait while the fill changes the file, so that they never leave it
// half written, and then take their ordinary effect.
#pragma once

#include <cstdint>

// A platform whose program gets no such signal keeps the role's own calls,
// which hold nothing: the windowed Windows program gets no console events
// (Ctrl-C, Ctrl-Break, a console closed). Ending a process from outside
// without a signal it can block (TerminateProcess, SIGKILL) cannot be held
// on any system.
class Interrupts {
 public:
  // From here on, every asynchronous signal whose action would end the
  // process and that can be blocked waits (POSIX: sigprocmask; those the
  // caller had blocked stay the caller's).
  virtual void HoldInterrupts() {}
  // The number of the held signal that came meanwhile and will end the
  // process when the hold ends (the lowest numbered, which the system
  // delivers first); 0 when none came, when it is ignored, or while nothing
  // is held.
  virtual std::int32_t PendingInterrupt() { return 0; }
  // Ends the hold: a signal that came meanwhile takes its ordinary effect
  // here and ends the process by it (so the call does not return); without
  // one, the signal mask is as it was before the hold. Without a hold,
  // nothing.
  virtual void ReleaseInterrupts() {}

 protected:
  // Never deleted through this role: no destructor of its own in the
  // platforms' tables.
  ~Interrupts() = default;
};
