#include "host/display/run_program.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "app/program.h"
#include "host/posix/four_dos_setting.h"
#include "host/posix/posix_file_system.h"
#include "host/posix/posix_services.h"
#include "host/posix/posix_text_files.h"

namespace display {

namespace {

// The name messages start with: the program's own, without its directory.
const char* ProgramName(char** argv) {
  if (!argv || !argv[0] || !*argv[0]) return "quill";
  const char* slash = std::strrchr(argv[0], '/');
  return slash ? slash + 1 : argv[0];
}

int Run(DisplayHost& host, int argc, char** argv, const pc::MachineConfig& settings) {
  posix::PosixFileSystem files;
  posix::PosixTextFiles text_files;
  posix::PosixServices services(argc, argv);

  try {
    host.Start();
  } catch (const pc::HostStop& stop) {
    host.Close();
    host.EndBy(stop.signal);
  }
  pc::MachineConfig config = settings;
  host.FitMachine(config);
  config.four_dos = posix::FourDosVersionFromEnvironment();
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
    host.EndBy(stop.signal);
  } catch (const std::exception& error) {
    if (machine) host.Finish(*machine);
    std::fprintf(stderr, "%s: %s\n", ProgramName(argv), error.what());
  } catch (...) {
    if (machine) host.Finish(*machine);
    std::fprintf(stderr, "%s: internal error\n", ProgramName(argv));
  }
  return kInternalError;
}

}  // namespace

int RunProgram(const HostFactory& open_host, int argc, char** argv, const pc::MachineConfig& settings) {
  try {
    std::unique_ptr<DisplayHost> host = open_host(settings);
    return Run(*host, argc, argv, settings);
  } catch (const std::exception& error) {
    // The display could not be set up; its destructor has put it back.
    std::fprintf(stderr, "%s: %s\n", ProgramName(argv), error.what());
    return kInternalError;
  }
}

}  // namespace display
