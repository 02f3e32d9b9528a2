// quill: the editor of descript.ion files on a terminal.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "host/display/run_program.h"
#include "host/terminal/terminal_host.h"
#include "main/command_line.h"
#include "pc/machine.h"

namespace {

// A command line that cannot be followed; nothing was started.
constexpr int kUsageError = 2;

std::unique_ptr<display::DisplayHost> OpenTerminal(const pc::MachineConfig&) {
  return std::make_unique<terminal::TerminalHost>();
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const cli::CommandLine line = cli::ParseCommandLine({argv + 1, argv + argc}, std::getenv);
  switch (line.outcome) {
    case cli::CommandLine::Outcome::kHelp:
      std::fputs(cli::HelpText().c_str(), stdout);
      return 0;
    case cli::CommandLine::Outcome::kVersion:
      std::fputs(cli::VersionText().c_str(), stdout);
      return 0;
    case cli::CommandLine::Outcome::kError:
      std::fprintf(stderr, "quill: %s\n%s", line.error.c_str(), cli::UsageHint().c_str());
      return kUsageError;
    case cli::CommandLine::Outcome::kRun:
      break;
  }
  if (std::optional<std::string> error = cli::EnterDirectories(line.directories)) {
    std::fprintf(stderr, "quill: %s\n", error->c_str());
    return kUsageError;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("quill: standard input and output must be a terminal\n", stderr);
    return kUsageError;
  }
  return display::RunProgram(OpenTerminal, line.words, line.config, "quill");
}
