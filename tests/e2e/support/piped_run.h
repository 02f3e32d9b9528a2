// A program run with pipes for its standard streams instead of a terminal,
// killed when it outlives its timeout.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "e2e/support/child_process.h"

namespace e2e {

struct PipedRun {
  ExitStatus status;
  bool timed_out = false;
  std::string out, err;
};

// argv[0] is looked up through PATH; `input` is written to its standard
// input, which is then closed.
PipedRun RunPiped(const std::vector<std::string>& argv, const EnvChanges& env = {}, const std::string& directory = "",
                  const std::string& input = "", std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

}  // namespace e2e
