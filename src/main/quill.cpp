// quill: the editor of descript.ion files on a terminal.
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "host/terminal/terminal_host.h"
#include "main/display_main.h"

namespace {

std::unique_ptr<display::DisplayHost> OpenTerminal(const pc::MachineConfig&) {
  return std::make_unique<terminal::TerminalHost>();
}

std::optional<std::string> NoTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return "standard input and output must be a terminal";
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) { return cli::RunDisplayMain(argc, argv, {"quill", OpenTerminal, NoTerminal, nullptr}); }
