/*
 * Takes a display binary from its arguments to the running program. Help and version go to stdout
 * and return 0; a bad command line, a directory that cannot be entered or a host that refuses is
 * reported on stderr and returns 2. Otherwise the result of `run` is returned.
 */
#include "main/display_main.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "main/command_line.h"

namespace cli {

namespace {

// A command line that cannot be followed; nothing was started.
constexpr int kUsageError = 2;

}  // namespace

int RunDisplayMain(const std::vector<std::string>& arguments, const DisplayMain& main, const SystemRun& run) {
  // A C program starts in the "C" locale; this takes the user's before anything is printed.
  std::setlocale(LC_ALL, "");
  const CommandLine line = ParseCommandLine(arguments, std::getenv);
  switch (line.outcome) {
    case CommandLine::Outcome::kHelp: std::fputs(HelpText(main.program_name).c_str(), stdout); return 0;
    case CommandLine::Outcome::kVersion: std::fputs(VersionText(main.program_name).c_str(), stdout); return 0;
    case CommandLine::Outcome::kError:
      std::fprintf(stderr, "%s: %s\n%s", main.program_name, line.error.c_str(), UsageHint(main.program_name).c_str());
      return kUsageError;
    case CommandLine::Outcome::kRun: break;
  }
  if (std::optional<std::string> error = EnterDirectories(line.directories)) {
    std::fprintf(stderr, "%s: %s\n", main.program_name, error->c_str());
    return kUsageError;
  }
  // Both hooks may be left unset; calling an empty std::function would throw.
  if (main.refuse) {
    if (std::optional<std::string> why = main.refuse()) {
      std::fprintf(stderr, "%s: %s\n", main.program_name, why->c_str());
      return kUsageError;
    }
  }
  const pc::CodeRange kept = main.kept_codes ? main.kept_codes(line.config) : pc::CodeRange{};
  return run(main.open_host, line.words, line.config, main.program_name, kept);
}

}  // namespace cli
