// The command line of quill: GNU-style options from the options table, their
// QUILL_* variables (an option wins over its variable), and the bare words
// that form the program's command tail.
#pragma once
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "main/options.h"
#include "pc/machine.h"

namespace cli {

// getenv's contract: the value, or nullptr when the variable is not set.
using Environment = std::function<const char*(const char* name)>;

struct CommandLine {
  enum class Outcome { kRun, kHelp, kVersion, kError };
  Outcome outcome = Outcome::kRun;
  std::string error;                     // kError: one line, without the program's name
  std::vector<std::string> directories;  // -C DIR, in the order given
  std::vector<std::string> words;        // everything that is not an option, in order
  pc::MachineConfig config;              // the settings, from options, variables and defaults
};

// arguments: without the program's own name. Options may stand anywhere;
// "--" ends them and "-" alone is a word. --help and --version end the
// parsing where they stand, as an error does.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments, const Environment& environment,
                             std::span<const Option> options = Options());

// Changes into each directory in turn; gives back the message for the first
// one that cannot be entered.
std::optional<std::string> EnterDirectories(const std::vector<std::string>& directories);

// program: the name the binary goes by (quill, quill-vga).
std::string HelpText(std::string_view program = "quill");
std::string VersionText(std::string_view program = "quill");  // "quill 1.0.0\n"
// What follows an error: the synopsis and where to read more.
std::string UsageHint(std::string_view program = "quill");

// `text` broken into lines of at most 79 columns, every line after the
// first indented by `indent`, the first starting at column `column`; the
// last line's end included.
std::string Wrap(std::string_view text, size_t column, size_t indent);

// "--directory=DIR" or "--help": how an option is written with its value.
std::string LongForm(const Option& option);

}  // namespace cli
