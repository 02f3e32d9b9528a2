// quill: the editor of descript.ion files on a terminal.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/program.h"
#include "host/posix/posix_file_system.h"
#include "host/posix/posix_services.h"
#include "host/posix/posix_text_files.h"
#include "host/terminal/terminal_host.h"
#include "host/terminal/terminal_restore.h"
#include "main/command_line.h"
#include "pc/machine.h"

namespace {

// Leaves the terminal usable and says what went wrong; not one of the
// program's own exit codes.
constexpr int kInternalError = 70;
// A command line that cannot be followed; nothing was started.
constexpr int kUsageError = 2;

int Run(const cli::CommandLine& line) {
  posix::PosixFileSystem files;
  posix::PosixTextFiles text_files;
  posix::PosixServices services(line.words);

  terminal::TerminalHost host;
  try {
    host.WaitForUsableSize();
  } catch (const pc::HostStop& stop) {
    host.Close();
    terminal::SignalRestore::EndBy(stop.signal);
  }
  pc::MachineConfig config = line.config;
  config.vga_bios = false;
  config.mouse_driver = host.mouse_available();
  std::optional<pc::Machine> machine;
  try {
    machine.emplace(host, files, text_files, services, config);
    int code = app::Program(*machine).Run();
    host.Finish(*machine);
    return code;
  } catch (const pc::ProgramExit& exit) {
    host.Finish(*machine);
    return exit.code;
  } catch (const pc::HostStop& stop) {
    host.Finish(*machine);
    terminal::SignalRestore::EndBy(stop.signal);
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
  try {
    return Run(line);
  } catch (const std::exception& error) {
    // The terminal could not be set up; its destructor has put it back.
    std::fprintf(stderr, "quill: %s\n", error.what());
    return kInternalError;
  }
}
