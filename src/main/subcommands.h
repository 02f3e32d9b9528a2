// quill's subcommands: the first word of the command line names one (git's
// style), and the rest is its own. The table here writes each one's --help,
// the manual page's section and the shell completion; src/host/commands
// runs them.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct CommandOption {
  std::string_view long_name;  // without "--"; empty: a short option alone
  char short_name;             // 0: none
  std::string_view argument;   // the name of its value; empty: a switch
  std::string_view help;
  std::string_view choices = {};  // the values completion offers, blank-separated
};

struct Subcommand {
  std::string_view name;
  std::string_view operands;  // the synopsis after the options
  std::string_view summary;   // one sentence
  std::span<const CommandOption> options;
  std::string_view details = {};  // more sentences for --help and the manual page
};

std::span<const Subcommand> Subcommands();
const Subcommand* FindSubcommand(std::string_view name);

// The exit codes every subcommand shares.
inline constexpr int kCommandOk = 0;
inline constexpr int kCommandFailed = 1;  // an operand failed, or check found something
inline constexpr int kCommandUsage = 2;   // the command line cannot be followed

// `quill NAME --help`.
std::string SubcommandHelp(const Subcommand& command);

// Where the subcommand's name stands among arguments (without the program's
// name): the first word that is no option or option value, when it names a
// subcommand and no "--" came before it; -1 otherwise.
int SubcommandIndex(const std::vector<std::string>& arguments);

}  // namespace cli
