// Preloaded into the program under test: the first fsync sends the process
// the signal that E2E_SIGNAL_AT_FSYNC names, then syncs as asked. So a test
// can make a signal arrive in the middle of a save, every time.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  static bool sent = false;
  if (const char* signal_number = std::getenv("E2E_SIGNAL_AT_FSYNC"); signal_number && !sent) {
    sent = true;
    kill(getpid(), std::atoi(signal_number));
  }
  return real(fd);
}
