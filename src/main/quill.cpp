// quill: the editor of descript.ion files on a terminal.
#include <unistd.h>

#include <clocale>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/commands/commands.h"
#include "host/terminal/terminal_host.h"
#include "main/display_main.h"
#include "main/subcommands.h"

namespace {

// The settings go unused: unlike the VGA window, the terminal host is built without any.
std::unique_ptr<display::DisplayHost> OpenTerminal(const pc::MachineConfig&) {
  return std::make_unique<terminal::TerminalHost>();
}

// Gives the reason for refusing, or nothing; a pipe or file at either end is enough to refuse.
std::optional<std::string> NoTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return "standard input and output must be a terminal";
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // quill NAME ...: a subcommand, with no screen.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Position 0 is a valid find, as in "quill list", hence the test against 0 and not for truth.
  if (const int index = cli::SubcommandIndex(arguments); index >= 0) {
    std::setlocale(LC_ALL, "");
    return commands::RunSubcommand(arguments, index);
  }
  return cli::RunDisplayMain(argc, argv, {"quill", OpenTerminal, NoTerminal, nullptr});
}
