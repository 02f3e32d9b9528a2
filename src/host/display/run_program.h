// The one path from main to the program for every display host: the
// system's files and services (POSIX's, Windows') seen in the run's
// encoding, the machine fitted for the display, the run, and the display
// given back whatever way the program ends.
#pragma once
#include <functional>
#include <memory>

#include "host/display/display_host.h"
#include "host/posix/directory_names.h"
#include "pc/file_system.h"
#include "pc/machine.h"

namespace display {

// Opens the display host; settings are the run's settings from the command
// line and the environment. Throws std::exception when the display cannot
// be opened.
using HostFactory = std::function<std::unique_ptr<DisplayHost>(const pc::MachineConfig& settings)>;

// The program's exit code, or kInternalError after a failure it did not
// report itself (said on standard error).
inline constexpr int kInternalError = 70;
// The display cannot show the screen (DisplayUnusable); nothing was started.
inline constexpr int kDisplayUnusable = 2;
// The system the program's files and services are on, names in UTF-8.
struct System {
  pc::FileSystem& files;
  pc::TextFiles& text_files;  // the run's encoding is judged with them too
  pc::HostServices& services;
  // The code page of a file that is not UTF-8 when the user set none.
  int default_codepage = 437;
  // The current directory's names as the file system reads them.
  posix::DirectoryNames& names;
};

// program_name starts every message; kept_free: display codes the host
// takes for itself (see ChooseRunEncoding).
int RunProgram(const HostFactory& open_host, const System& system, const pc::MachineConfig& settings,
               const char* program_name, pc::CodeRange kept_free = {});

}  // namespace display
