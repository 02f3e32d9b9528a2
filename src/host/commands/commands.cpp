/*
 * Turns the words after a subcommand's name into an Invocation and runs the subcommand.
 * RunSubcommand builds getopt_long's tables from the subcommand's own options and the shared
 * settings. Its own options go into flags and values, while settings are written back as long
 * options behind the words that stood before the name, and ParseCommandLine reads that list in one
 * go. Errors in either stage return through UsageError before a subcommand starts.
 */
#include "host/commands/commands.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/commands/command_support.h"
#include "main/command_line.h"
#include "main/options.h"
#include "main/text_join.h"

namespace commands {

namespace {

// The settings a subcommand takes after its name as well: -C and those of
// the screen's options that concern descript.ion.
bool IsCommandSetting(const cli::Option& option) {
  if (option.action == cli::Action::kDirectory) return true;
  return option.action == cli::Action::kSetting && option.long_name != "4dos-version" &&
         option.long_name != "driver-pointer" && option.long_name != "scale";
}

// Keeps three kinds of getopt values apart: letters stay below 0x100, the setting at index 2 gives
// 1002, and a subcommand's long option without a letter counts down, index 2 giving 997.
constexpr int kSettingBase = 1000;  // getopt's value of the settings: this plus the option's index

}  // namespace

void Complain(const std::string& message) { std::fprintf(stderr, "quill: %s\n", message.c_str()); }

int UsageError(const cli::Subcommand& command, const std::string& message) {
  std::fprintf(stderr, "quill %s: %s\nUsage: quill %s [OPTION]... %s\nTry 'quill %s --help' for more information.\n",
               std::string(command.name).c_str(), message.c_str(), std::string(command.name).c_str(),
               std::string(command.operands).c_str(), std::string(command.name).c_str());
  return cli::kCommandUsage;
}

// "a/b/" gives "a" and "b", "/x" gives "/" and "x", and "x" gives "." and "x".
PathParts SplitPath(std::string_view path) {
  std::string text(path);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const size_t slash = text.rfind('/');
  if (slash == std::string::npos) return {".", text};
  if (text == "/") return {"/", ""};
  return {slash == 0 ? "/" : text.substr(0, slash), text.substr(slash + 1)};
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  if (directory == "." || directory.empty()) return std::string(name);
  // Keeps the root from getting a second slash: "/" and "x" give "/x".
  if (directory.back() == '/') return cli::Cat(directory, name);
  return cli::Cat(directory, "/", name);
}

int RunSubcommand(const std::vector<std::string>& arguments, int index) {
  // The word at index must name a known subcommand, as the result is dereferenced at once.
  const cli::Subcommand& command = *cli::FindSubcommand(arguments[static_cast<size_t>(index)]);
  Invocation call;
  call.command = &command;

  // getopt_long over the words after the name: GNU's rules (options among
  // the operands, clusters, --name=value, abbreviations, "--").
  std::vector<option> longs;
  // The leading colon makes getopt answer ':' for a missing value and '?' for an unknown option,
  // which get different messages below.
  std::string shorts = ":h";
  for (const cli::CommandOption& entry : command.options) {
    const int value = entry.short_name ? entry.short_name : 0;
    if (entry.short_name) shorts += cli::Cat(std::string(1, entry.short_name), entry.argument.empty() ? "" : ":");
    if (!entry.long_name.empty()) {
      longs.push_back({entry.long_name.data(), entry.argument.empty() ? no_argument : required_argument, nullptr,
                       value ? value : kSettingBase - 1 - static_cast<int>(&entry - command.options.data())});
    }
  }
  const std::span<const cli::Option> settings = cli::Options();
  for (size_t i = 0; i < settings.size(); ++i) {
    if (!IsCommandSetting(settings[i])) continue;
    const int value = kSettingBase + static_cast<int>(i);
    // A setting without an argument in the table passes here with or without a value; judging it
    // is left to ParseCommandLine.
    longs.push_back({settings[i].long_name.data(), settings[i].argument.empty() ? optional_argument : required_argument,
                     nullptr, value});
    if (settings[i].short_name) shorts += cli::Cat(std::string(1, settings[i].short_name), ":");
  }
  longs.push_back({"help", no_argument, nullptr, 'h'});
  longs.push_back({nullptr, 0, nullptr, 0});
  // string_view's data() of the tables' literals ends in a NUL.

  std::vector<std::string> words = {cli::Cat("quill ", command.name)};
  words.insert(words.end(), arguments.begin() + index + 1, arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change from here on.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> global(arguments.begin(), arguments.begin() + index);

  // Silences getopt's own messages, since UsageError prints one.
  opterr = 0;
  optind = 0;  // a full start of getopt's scan
  const int argc = static_cast<int>(words.size());
  for (;;) {
    int long_index = -1;
    const int got = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), &long_index);
    if (got == -1) break;
    const std::string written = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    if (got == '?') {
      // optopt holds the letter of an unknown short option and is 0 for an unknown long one, which
      // is then quoted as written.
      return UsageError(command, optopt ? cli::Cat("unknown option '-", std::string(1, static_cast<char>(optopt)), "'")
                                        : cli::Cat("unknown option '", written, "'"));
    }
    if (got == ':') return UsageError(command, cli::Cat("option '", written, "' needs a value"));
    if (got == 'h') {
      std::fputs(cli::SubcommandHelp(command).c_str(), stdout);
      return cli::kCommandOk;
    }
    if (got >= kSettingBase) {
      const cli::Option& setting = settings[static_cast<size_t>(got - kSettingBase)];
      // Written with its full name, so an abbreviation or a separate value reaches
      // ParseCommandLine as --name=value. Being appended, it comes after the settings given before
      // the subcommand's name.
      global.push_back(cli::Cat("--", setting.long_name, optarg ? cli::Cat("=", optarg) : std::string()));
      continue;
    }
    if (got == 'C') {
      global.push_back(cli::Cat("--directory=", optarg));
      continue;
    }
    if (got < 0x100 && got > 0) {
      call.flags.insert(got == 'R' ? 'r' : static_cast<char>(got));
      if (optarg) {
        // A letter and its long form arrive as the same number. The value is stored under the long
        // name, and a repeated option keeps the last one.
        for (const cli::CommandOption& entry : command.options) {
          if (entry.short_name == got) call.values[std::string(entry.long_name)] = optarg;
        }
      }
      continue;
    }
    // A long option without a short one.
    const cli::CommandOption& entry = command.options[static_cast<size_t>(kSettingBase - 1 - got)];
    call.values[std::string(entry.long_name)] = optarg ? optarg : "";
  }
  // getopt_long has moved the operands behind the options, so they are the words from optind on.
  for (int at = optind; at < argc; ++at) call.operands.emplace_back(argv[at]);

  const cli::CommandLine line = cli::ParseCommandLine(global, std::getenv);
  if (line.outcome == cli::CommandLine::Outcome::kError) return UsageError(command, line.error);
  if (line.outcome == cli::CommandLine::Outcome::kHelp) {
    std::fputs(cli::SubcommandHelp(command).c_str(), stdout);
    return cli::kCommandOk;
  }
  if (line.outcome == cli::CommandLine::Outcome::kVersion) {
    std::fputs(cli::VersionText().c_str(), stdout);
    return cli::kCommandOk;
  }
  call.config = line.config;
  // Reached once the command line has parsed; a failure here keeps the subcommand from starting.
  if (std::optional<std::string> error = cli::EnterDirectories(line.directories)) {
    Complain(*error);
    return cli::kCommandUsage;
  }
  if (command.name == "describe") return RunDescribe(call);
  if (command.name == "list") return RunList(call);
  if (command.name == "check") return RunCheck(call);
  return RunFileOperation(call);
}

}  // namespace commands
