// main for every display host: the command line from the options table,
// the directories entered, then the program on the host the binary opens.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "host/display/run_program.h"

namespace cli {

struct DisplayMain {
  const char* program_name;
  display::HostFactory open_host;
  // Why the host cannot run here (checked before it is opened), or nothing.
  std::function<std::optional<std::string>()> refuse;
  // The display codes the host takes for itself with these settings.
  std::function<pc::CodeRange(const pc::MachineConfig&)> kept_codes;
};

int RunDisplayMain(int argc, char** argv, const DisplayMain& main);

}  // namespace cli
