// The display hosts' main on POSIX: the program on the POSIX file system,
// text files and services.
#include "host/posix/posix_file_system.h"
#include "host/posix/posix_services.h"
#include "host/posix/posix_text_files.h"
#include "main/display_main.h"

namespace cli {

namespace {

int RunOnPosix(const display::HostFactory& open_host, const std::vector<std::string>& words,
               const pc::MachineConfig& settings, const char* program_name, pc::CodeRange kept_free) {
  posix::PosixFileSystem files;
  // One reading of the directory for them all: the files find a name in
  // it without case.
  posix::PosixTextFiles text_files(&files.names());
  posix::PosixServices services(words);
  const display::System system{.files = files, .text_files = text_files, .services = services, .names = files.names()};
  return display::RunProgram(open_host, system, settings, program_name, kept_free);
}

}  // namespace

int RunDisplayMain(int argc, char** argv, const DisplayMain& main) {
  return RunDisplayMain({argv + 1, argv + argc}, main, RunOnPosix);
}

}  // namespace cli
