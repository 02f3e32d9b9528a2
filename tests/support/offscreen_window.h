// The window host for tests and benchmarks: SDL's offscreen video driver
// (never a real window, whatever the environment has), the dummy audio
// driver, a window at a given scale and a machine fitted by the host.
#pragma once
#include <cstdlib>

#include "host/vga/vga_host.h"
#include "support/test_host.h"

namespace quill_test {

struct Offscreen {
  Offscreen() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
};

inline vga::VgaOptions WindowOptions(int scale = 1, bool driver_pointer = false) {
  vga::VgaOptions options;
  options.scale = scale;
  options.driver_pointer = driver_pointer;
  return options;
}

inline pc::MachineConfig FittedBy(const vga::VgaHost& host) {
  pc::MachineConfig config = DefaultTestConfig();
  host.FitMachine(config);
  return config;
}

}  // namespace quill_test
