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
  posix::PosixTextFiles text_files;
  posix::PosixServices services(words);
  return display::RunProgram(open_host, {files, text_files, services}, settings, program_name, kept_free);
}

}  // namespace

int RunDisplayMain(int argc, char** argv, const DisplayMain& main) {
  return RunDisplayMain({argv + 1, argv + argc}, main, RunOnPosix);
}

}  // namespace cli
