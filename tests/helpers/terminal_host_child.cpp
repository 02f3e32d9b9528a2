// A process for the terminal host's tests that must run apart: it runs the
// host on the terminal at its standard input and output, shows the screen,
// then
//   crash SIGNAL      raises SIGNAL (a crash: the handler restores the terminal)
//   terminate SIGNAL  raises SIGNAL and lets the host's next wait report it,
//                     then finishes and ends by that signal
//   wait              waits until a key ends the run (exit 0), as at the
//                     notice of a terminal too small.
// Tests start it with fork and exec, so that the child runs in a fresh
// process image and not in a copy of the test's, whose other threads may have
// held a lock of the allocator at the fork.
// Exit codes: 2 wrong use, 98 the wait reported another signal, 99 the
// signal did not end the process.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/terminal/terminal_host.h"
#include "host/terminal/terminal_restore.h"
#include "support/test_host.h"

int main(int argc, char** argv) {
  const bool wait = argc == 2 && std::strcmp(argv[1], "wait") == 0;
  if (!wait && (argc != 3 || (std::strcmp(argv[1], "crash") != 0 && std::strcmp(argv[1], "terminate") != 0))) {
    std::fprintf(stderr, "usage: %s crash|terminate SIGNAL, or %s wait\n", argv[0], argv[0]);
    return 2;
  }
  const bool crash = !wait && std::strcmp(argv[1], "crash") == 0;
  const int sig = wait ? 0 : std::atoi(argv[2]);

  terminal::TerminalOptions options;
  options.in_fd = 0;
  options.out_fd = 1;
  options.term = "xterm-256color";
  terminal::TerminalHost host(options);
  quill_test::NullFileSystem files;
  pc::MachineConfig config;
  config.mouse_driver = host.mouse_available();
  pc::Machine machine(host, files, files, files, config);
  host.Present(machine);

  if (wait) {
    try {
      for (;;) host.Idle(machine, std::chrono::milliseconds(10));
    } catch (const pc::HostQuit&) {
      host.Finish(machine);
      return 0;
    }
  }
  if (!crash) {
    // Where cores are allowed, a termination signal that dumps one by
    // default would: the host's orderly end must not.
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = core.rlim_max;
    setrlimit(RLIMIT_CORE, &core);
  }
  raise(sig);  // a crash ends here; a termination signal is only noted
  if (crash) return 99;
  try {
    host.Idle(machine, std::chrono::milliseconds(10));
  } catch (const pc::HostStop& stop) {
    if (stop.signal != sig) return 98;
    host.Finish(machine);
    terminal::SignalRestore::EndBy(stop.signal);
  }
  return 99;
}
