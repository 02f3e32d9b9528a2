// quill: the editor of descript.ion files on a terminal.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "app/program.h"
#include "host/posix/four_dos_setting.h"
#include "host/posix/posix_file_system.h"
#include "host/posix/posix_services.h"
#include "host/posix/posix_text_files.h"
#include "host/terminal/terminal_host.h"
#include "host/terminal/terminal_restore.h"
#include "pc/machine.h"

#ifndef QUILL_VERSION
#define QUILL_VERSION "0"
#endif

namespace {

// Leaves the terminal usable and says what went wrong; not one of the
// program's own exit codes.
constexpr int kInternalError = 70;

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

int Run(int argc, char** argv) {
  posix::PosixFileSystem files;
  posix::PosixTextFiles text_files;
  posix::PosixServices services(argc, argv);

  terminal::TerminalHost host;
  try {
    host.WaitForUsableSize();
  } catch (const pc::HostStop& stop) {
    host.Close();
    terminal::SignalRestore::EndBy(stop.signal);
  } catch (const pc::HostQuit&) {
    host.Close();
    return 0;
  }
  pc::MachineConfig config;
  config.vga_bios = false;
  config.mouse_driver = host.mouse_available();
  config.four_dos = posix::FourDosVersionFromEnvironment();
  std::optional<pc::Machine> machine;
  try {
    machine.emplace(host, files, text_files, services, config);
    int code = app::Program(*machine).Run();
    host.Finish(*machine);
    // A termination signal that came while nothing waited (a save) ends the
    // run now that the save is done.
    terminal::SignalRestore::EndIfStopped();
    return code;
  } catch (const pc::ProgramExit& exit) {
    host.Finish(*machine);
    terminal::SignalRestore::EndIfStopped();
    return exit.code;
  } catch (const pc::HostStop& stop) {
    host.Finish(*machine);
    terminal::SignalRestore::EndBy(stop.signal);
  } catch (const pc::HostQuit&) {
    host.Close();
    return 0;
  } catch (const std::exception& error) {
    if (machine) host.Finish(*machine);
    std::fprintf(stderr, "quill: %s\n", error.what());
  } catch (...) {
    if (machine) host.Finish(*machine);
    std::fprintf(stderr, "quill: internal error\n");
  }
  return kInternalError;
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
  try {
    return Run(argc, argv);
  } catch (const terminal::TerminalUnusable& error) {
    std::fprintf(stderr, "quill: %s\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    // The terminal could not be set up; its destructor has put it back.
    std::fprintf(stderr, "quill: %s\n", error.what());
    return kInternalError;
  }
}
