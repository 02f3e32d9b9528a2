// quill.exe: the editor of descript.ion files in a Windows console, on
// Windows' own files and services.
// shellapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <memory>
#include <string>
#include <vector>

#include "host/display/run_program.h"
#include "host/windows/console_host.h"
#include "host/windows/wide_text.h"
#include "host/windows/windows_file_system.h"
#include "host/windows/windows_services.h"
#include "host/windows/windows_text_files.h"
#include "main/display_main.h"
#include "text/code_page.h"

namespace {

std::unique_ptr<display::DisplayHost> OpenConsole(const pc::MachineConfig&) {
  return std::make_unique<windows::ConsoleHost>();
}

std::optional<std::string> NoConsole() {
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ||
      !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
    return "standard input and output must be a console";
  }
  return std::nullopt;
}

// A file that is not UTF-8 is in the system's OEM code page where the
// user set none, when it is one of the PC's pages; else in 437.
int OemCodePage() {
  const int oem = static_cast<int>(GetOEMCP());
  const pc::CodePage* page = pc::CodePage::Standard(oem);
  return page && page->is_pc_page() ? oem : 437;
}

int RunOnWindows(const display::HostFactory& open_host, const std::vector<std::string>& words,
                 const pc::MachineConfig& settings, const char* program_name, pc::CodeRange kept_free) {
  windows::WindowsFileSystem files;
  windows::WindowsTextFiles text_files;
  windows::WindowsServices services(words);
  const display::System system{.files = files,
                               .text_files = text_files,
                               .services = services,
                               .default_codepage = OemCodePage(),
                               .names = files.names()};
  return display::RunProgram(open_host, system, settings, program_name, kept_free);
}

// The arguments as the user typed them, in UTF-8, without the program's name.
std::vector<std::string> Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(windows::Utf8(words[i]));
  LocalFree(words);
  return arguments;
}

}  // namespace

int main() { return cli::RunDisplayMain(Arguments(), {"quill", OpenConsole, NoConsole, nullptr}, RunOnWindows); }
