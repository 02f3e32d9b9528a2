// main for every display host: the command line from the options table,
// the directories entered, then the program on the host the binary opens
// and the system it runs on.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/display/run_program.h"

namespace cli {

// Runs the program on the system's files and services, with the command
// line's words as its command tail (see display::RunProgram).
using SystemRun =
    std::function<int(const display::HostFactory& open_host, const std::vector<std::string>& words,
                      const pc::MachineConfig& settings, const char* program_name, pc::CodeRange kept_free)>;

struct DisplayMain {
  const char* program_name;
  display::HostFactory open_host;
  // Why the host cannot run here (checked before it is opened), or nothing.
  std::function<std::optional<std::string>()> refuse;
  // The display codes the host takes for itself with these settings.
  std::function<pc::CodeRange(const pc::MachineConfig&)> kept_codes;
};

// arguments: without the program's own name.
int RunDisplayMain(const std::vector<std::string>& arguments, const DisplayMain& main, const SystemRun& run);

// On POSIX: the program on the POSIX files and services (main/posix_main.cpp).
int RunDisplayMain(int argc, char** argv, const DisplayMain& main);

}  // namespace cli
