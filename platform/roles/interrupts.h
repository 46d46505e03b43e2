// The interrupts role: the signals that would end the process from outside
// (an interrupt from the terminal, a time-out's SIGTERM, a closed terminal's
// SIGHUP) wait while the fill changes the file, so that they never leave it
// half written, and then take their ordinary effect.
#pragma once

#include <cstdint>

// A signal that came while interrupts were held.
struct HeldInterrupt {
  std::int32_t number = 0;     // the signal's number; 0 when none came
  const char* name = nullptr;  // such as "SIGTERM"; null for one without a name of its own
};

class Interrupts {
 public:
  virtual ~Interrupts() = default;

  // From here on, every asynchronous signal whose action would end the
  // process and that can be blocked waits (POSIX: sigprocmask; those the
  // caller had blocked stay the caller's). Windows: nothing, since the
  // windowed program gets no console events.
  virtual void HoldInterrupts() = 0;
  // The held signal that came meanwhile and will end the process when the
  // hold ends (the lowest numbered, which the system delivers first); none
  // when none came, when it is ignored, or while nothing is held.
  virtual HeldInterrupt PendingInterrupt() = 0;
  // Ends the hold: a signal that came meanwhile takes its ordinary effect
  // here and ends the process by it (so the call does not return); without
  // one, the signal mask is as it was before the hold.
  virtual void ReleaseInterrupts() = 0;
};
