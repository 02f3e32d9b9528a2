// Every signal held on this thread while it stands, so that a thread
// started meanwhile takes none: the host's helper threads leave every signal
// to the program's thread (Windows has no such signals).
#pragma once
#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

namespace posix {

class SignalsHeld {
 public:
#if defined(_WIN32)
  SignalsHeld() = default;
#else
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
#endif
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

#if !defined(_WIN32)
 private:
  sigset_t before_;
#endif
};

}  // namespace posix
