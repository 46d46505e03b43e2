// The interrupts role on POSIX: the signals that end the process, blocked
// while the fill changes the file, and delivered once it is whole.
#include <signal.h>

#include "platform/posix/posix_platform.h"

namespace {

// The asynchronous signals whose default action ends the process. Left out:
// SIGKILL and SIGSTOP, which cannot be blocked; SIGPIPE and SIGXFSZ, which
// the platform ignores from the start; and the signals of a fault in the
// process itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT,
// SIGSYS), which blocking would only hide. The real-time signals, whose
// default action also ends the process, are added by number.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : kEndingSignals) sigaddset(&set, number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&set, number);
  return set;
}

// Whether the signal's action is still the default one, which ends the
// process: one the caller had ignored stays ignored when it is delivered.
bool EndsTheProcess(int number) {
  struct sigaction action {};
  return sigaction(number, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) == 0 &&
         action.sa_handler == SIG_DFL;
}

}  // namespace

void PosixPlatform::HoldInterrupts() {
  if (holding_) return;
  sigset_t ending = EndingSignals();
  if (sigprocmask(SIG_BLOCK, &ending, &mask_before_) != 0) return;
  // A signal the caller had blocked already stays blocked after the hold,
  // so it is none of the hold's.
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&mask_before_, number) == 1) sigdelset(&ending, number);
  }
  held_ = ending;
  holding_ = true;
}

std::int32_t PosixPlatform::PendingInterrupt() {
  sigset_t pending;
  if (!holding_ || sigpending(&pending) != 0) return 0;
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&held_, number) == 1 && sigismember(&pending, number) == 1 &&
        EndsTheProcess(number)) {
      return number;
    }
  }
  return 0;
}

void PosixPlatform::ReleaseInterrupts() {
  if (!holding_) return;
  const int came = PendingInterrupt();
  holding_ = false;
  if (came != 0) {
    // Delivered as soon as it is unblocked, before any other that waits:
    // the process ends by the signal the report named.
    sigset_t first;
    sigemptyset(&first);
    sigaddset(&first, came);
    sigprocmask(SIG_UNBLOCK, &first, nullptr);
  }
  sigprocmask(SIG_SETMASK, &mask_before_, nullptr);
}
