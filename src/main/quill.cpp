// quill: the editor of descript.ion files on a terminal.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "host/posix/encoded_file_system.h"
#include "host/posix/encoded_text_files.h"
#include "host/posix/four_dos_setting.h"
#include "host/posix/posix_file_system.h"
#include "host/posix/posix_services.h"
#include "host/posix/posix_text_files.h"
#include "host/posix/run_encoding.h"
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
    "Usage: quill [--codepage PAGE] [--description-max N] [MEM]\n"
    "Edits the file descriptions (descript.ion) of the current directory.\n"
    "\n"
    "  MEM         size the entry table from the free memory instead of 601 entries\n"
    "  --codepage PAGE\n"
    "              the code page of a descript.ion that is not UTF-8: 437 (the\n"
    "              default), 850, 852, 866, 1250, 1251, 1252 or utf-8; a file with\n"
    "              a UTF-8 byte-order mark, or whose bytes are valid UTF-8, is UTF-8\n"
    "  --description-max N\n"
    "              the longest description to type, 40 to 511 (default 40, and 511\n"
    "              where the file already holds a longer one)\n"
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
    "                      default 8.00; 0 or anything else: no 4DOS)\n"
    "  QUILL_CODEPAGE      as --codepage\n"
    "  QUILL_DESCRIPTION_MAX  as --description-max\n";

constexpr int kUsageError = 2;
constexpr int kShortestMax = 40, kLongestMax = 511;

struct Settings {
  std::optional<pc::TextCoding> codepage;
  int description_max = 0;  // 0: by the file
  std::vector<std::string> arguments;  // the rest, for the command tail
};

// A setting's value from its option, else its variable; false with a
// message on standard error when the value is none of the allowed ones.
bool ParseSettings(int argc, char** argv, Settings& settings) {
  std::optional<std::string> codepage, description_max;
  if (const char* env = std::getenv("QUILL_CODEPAGE"); env && *env) codepage = env;
  if (const char* env = std::getenv("QUILL_DESCRIPTION_MAX"); env && *env) description_max = env;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    auto take = [&](const std::string& option, std::optional<std::string>& value) {
      if (argument == option && i + 1 < argc) {
        value = argv[++i];
        return true;
      }
      if (argument.starts_with(option + "=")) {
        value = argument.substr(option.size() + 1);
        return true;
      }
      return false;
    };
    if (take("--codepage", codepage) || take("--description-max", description_max)) continue;
    settings.arguments.push_back(std::move(argument));
  }
  if (codepage) {
    settings.codepage = posix::ParseCodePage(*codepage);
    if (!settings.codepage) {
      std::fprintf(stderr, "quill: unknown code page '%s' (437, 850, 852, 866, 1250, 1251, 1252 or utf-8)\n",
                   codepage->c_str());
      return false;
    }
  }
  if (description_max) {
    char* end = nullptr;
    long value = std::strtol(description_max->c_str(), &end, 10);
    if (end == description_max->c_str() || *end != '\0' || value < kShortestMax || value > kLongestMax) {
      std::fprintf(stderr, "quill: the description maximum must be 40 to 511, not '%s'\n",
                   description_max->c_str());
      return false;
    }
    settings.description_max = static_cast<int>(value);
  }
  return true;
}

int Run(const Settings& settings) {
  posix::PosixFileSystem disk_files;
  posix::PosixTextFiles disk_text_files;
  posix::PosixServices services(settings.arguments);
  posix::RunEncoding run = posix::ChooseRunEncoding(settings.codepage, disk_text_files);
  posix::EncodedFileSystem files(disk_files, *run.encoding);
  for (const std::string& name : run.names) files.Shown(name);
  posix::EncodedTextFiles text_files(disk_text_files, *run.encoding, run.chosen, run.plain);
  text_files.set_names_on_disk([&files](std::string_view name) { return files.OnDisk(name); });

  terminal::TerminalOptions options;
  options.encoding = run.encoding.get();
  terminal::TerminalHost host(options);
  try {
    host.WaitForUsableSize();
  } catch (const pc::HostStop& stop) {
    host.Close();
    terminal::SignalRestore::EndBy(stop.signal);
  }
  pc::MachineConfig config;
  config.vga_bios = false;
  config.mouse_driver = host.mouse_available();
  config.four_dos = posix::FourDosVersionFromEnvironment();
  config.description_max = settings.description_max;
  config.cut_mark = run.encoding->CutMark();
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
  Settings settings;
  if (!ParseSettings(argc, argv, settings)) return kUsageError;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("quill: standard input and output must be a terminal\n", stderr);
    return 2;
  }
  try {
    return Run(settings);
  } catch (const std::exception& error) {
    // The terminal could not be set up; its destructor has put it back.
    std::fprintf(stderr, "quill: %s\n", error.what());
    return kInternalError;
  }
}
