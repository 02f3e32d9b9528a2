// What the subcommands share: their parsed command line, messages on
// standard error, paths split into directory and name.
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "main/subcommands.h"
#include "pc/machine_config.h"

namespace commands {

struct Invocation {
  const cli::Subcommand* command = nullptr;
  std::set<char> flags;                       // the short letters given (-R counts as -r)
  std::map<std::string, std::string> values;  // long name -> value
  std::vector<std::string> operands;
  pc::MachineConfig config;  // the settings, from options and QUILL_* variables
  bool Has(char flag) const { return flags.count(flag) != 0; }
};

// "quill: " and the message, on standard error.
void Complain(const std::string& message);
// A usage error: the message and where to read more; gives kCommandUsage.
int UsageError(const cli::Subcommand& command, const std::string& message);

// A path's directory ("." for none) and last name; a trailing slash is
// dropped. The name is empty for "/", and "." or ".." for those.
struct PathParts {
  std::string directory, name;
};
PathParts SplitPath(std::string_view path);
// directory joined with name, "name" alone for ".".
std::string JoinPath(std::string_view directory, std::string_view name);

int RunDescribe(const Invocation& call);
int RunList(const Invocation& call);
int RunCheck(const Invocation& call);
int RunFileOperation(const Invocation& call);

}  // namespace commands
