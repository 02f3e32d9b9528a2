// quill's subcommands as they run: the command line after the subcommand's
// name, the directories' descriptions through DirectorySession, the file
// operations through coreutils.
#pragma once
#include <string>
#include <vector>

namespace commands {

// arguments: without the program's name; index: where the subcommand's name
// stands (cli::SubcommandIndex). Gives the exit code.
int RunSubcommand(const std::vector<std::string>& arguments, int index);

}  // namespace commands
