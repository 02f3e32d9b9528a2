// quill: the editor of descript.ion files on a terminal.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/display/run_program.h"
#include "host/terminal/terminal_host.h"
#include "pc/machine.h"

#ifndef QUILL_VERSION
#define QUILL_VERSION "0"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: quill [MEM]\n"
    "Edits the file descriptions (descript.ion) of the current directory.\n"
    "\n"
    "  MEM         size the entry table from the free memory instead of 601 entries\n"
    "\n"
    "Keys:\n"
    "  Up, Down    move to the previous or next file\n"
    "  Left, Right, Home, End\n"
    "              move in the description\n"
    "  Backspace, Del, Ctrl-End\n"
    "              delete before, at, or from the cursor to the end\n"
    "  Ins         insert or overwrite\n"
    "  Ctrl-U      undo the edits of the current line\n"
    "  Alt-R       restore all descriptions from the file\n"
    "  F1          help\n"
    "  Esc         save and exit\n"
    "  Alt-X       exit without saving\n"
    "The mouse selects a file; the pointer above or below the list scrolls it.\n"
    "\n"
    "Environment:\n"
    "  QUILL_4DOS_VERSION  the 4DOS version to report (major.minor, e.g. 5.51;\n"
    "                      default 8.00; 0 or anything else: no 4DOS)\n";

std::unique_ptr<display::DisplayHost> OpenTerminal(const pc::MachineConfig&) {
  return std::make_unique<terminal::TerminalHost>();
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("quill %s\n", QUILL_VERSION);
      return 0;
    }
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("quill: standard input and output must be a terminal\n", stderr);
    return 2;
  }
  pc::MachineConfig settings;
  return display::RunProgram(OpenTerminal, argc, argv, settings);
}
