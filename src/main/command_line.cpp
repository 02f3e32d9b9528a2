/*
 * Turns arguments and environment into a CommandLine, and builds the help, version and usage
 * texts. Parsing takes two passes: the first sorts the arguments into words, directories and raw
 * setting texts; the second picks the text of each setting and applies it to the config. Help,
 * version or an error in the first pass returns before any setting is applied. Directories are
 * only collected here; the caller passes them to EnterDirectories afterwards.
 */
#include "main/command_line.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "main/options.h"
#include "main/text_join.h"

#ifndef QUILL_VERSION
// Has to be a string literal, since VersionText joins it to its neighbours at compile time.
#define QUILL_VERSION "0"
#endif

namespace cli {

namespace {

std::string Synopsis(std::string_view program) { return Cat("Usage: ", std::string(program), " [OPTION]... [MEM]\n"); }
constexpr size_t kWidth = 79;

// Names match in full only; a shortened long option is unknown.
const Option* FindLong(std::span<const Option> options, std::string_view name) {
  for (const Option& option : options) {
    if (option.long_name == name) return &option;
  }
  return nullptr;
}

const Option* FindShort(std::span<const Option> options, char name) {
  // A short name of 0 means the option has none, so it must not match a NUL character.
  for (const Option& option : options) {
    if (option.short_name != 0 && option.short_name == name) return &option;
  }
  return nullptr;
}

std::string Quoted(std::string_view text) { return Cat("'", text, "'"); }

// "  left" padded to `indent`, then the wrapped text; a left part too long
// for the column gets the text on the next line.
std::string Entry(const std::string& left, std::string_view text, size_t indent) {
  std::string out = "  " + left;
  // At least two blanks part the columns: with indent 28, an `out` of 26 characters stays on the
  // line, one of 27 sends the text to the next.
  if (out.size() + 2 > indent) {
    out.append("\n").append(indent, ' ');
  } else {
    out += std::string(indent - out.size(), ' ');
  }
  return out + Wrap(text, indent, indent);
}

}  // namespace

// `column` only tells what the caller has already written; no padding is added for it. Widths are
// counted in bytes, and empty text gives just the line end.
std::string Wrap(std::string_view text, size_t column, size_t indent) {
  std::string out;
  size_t at = column;
  bool first_word = true;
  while (!text.empty()) {
    size_t end = text.find(' ');
    std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // The blank counts too: at column 70 a word of 8 ends at 79 and stays, one of 9 moves down.
    // The first word is never moved, however long.
    if (!first_word && at + 1 + word.size() > kWidth) {
      out.append("\n").append(indent, ' ');
      at = indent;
    } else if (!first_word) {
      out += ' ';
      ++at;
    }
    out += word;
    at += word.size();
    first_word = false;
  }
  return out + "\n";
}

std::string LongForm(const Option& option) {
  std::string form = Cat("--", option.long_name);
  if (!option.argument.empty()) form += Cat("=", option.argument);
  return form;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments, const Environment& environment,
                             std::span<const Option> options) {
  CommandLine line;
  std::vector<std::optional<std::string>> from_options(options.size());
  // Fills `line` and returns a copy, so the parser can return it at once; `take` drops the copy
  // and reports false, after which its caller returns `line`.
  auto fail = [&line](std::string message) {
    line.outcome = CommandLine::Outcome::kError;
    line.error = std::move(message);
    return line;
  };
  // Takes one option with its value (nullopt when none was given);
  // false when parsing ends here.
  auto take = [&](const Option& option, const std::string& written, std::optional<std::string> value,
                  size_t& next) -> bool {
    // An empty value, as in "--name=", is still a value: it is refused here, and accepted below
    // where one is needed.
    if (option.argument.empty() && value) {
      fail("option " + Quoted(written) + " takes no value");
      return false;
    }
    if (!option.argument.empty() && !value) {
      if (next >= arguments.size()) {
        fail(Cat("option ", Quoted(written), " needs a value (", option.argument, ")"));
        return false;
      }
      // The next argument is taken whatever it looks like, even "--"; moving `next` keeps the main
      // loop from reading it again.
      value = arguments[next++];
    }
    switch (option.action) {
      case Action::kHelp: line.outcome = CommandLine::Outcome::kHelp; return false;
      case Action::kVersion: line.outcome = CommandLine::Outcome::kVersion; return false;
      case Action::kDirectory: line.directories.push_back(*value); return true;
      // The slot is the option's position in `options`, so `option` must refer into that span, not
      // to a copy. A repeated setting overwrites the earlier one, and a switch without a value is
      // stored as "1".
      case Action::kSetting: from_options[&option - options.data()] = value.value_or("1"); return true;
    }
    return true;
  };

  bool options_ended = false;
  for (size_t next = 0; next < arguments.size();) {
    const std::string& argument = arguments[next++];
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      line.words.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument[1] == '-') {
      size_t equals = argument.find('=');
      // For "--directory=DIR" the '=' is at 11, so 9 characters from 2 give "directory". Only the
      // first '=' splits; later ones belong to the value.
      std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const Option* option = FindLong(options, name);
      if (option == nullptr) return fail("unknown option " + Quoted("--" + name));
      std::optional<std::string> value;
      if (equals != std::string::npos) value = argument.substr(equals + 1);
      if (!take(*option, "--" + name, value, next)) return line;
    } else {
      // A cluster of short options; one that takes a value takes the rest of
      // the cluster, or the next argument.
      for (size_t at = 1; at < argument.size(); ++at) {
        const Option* option = FindShort(options, argument[at]);
        std::string written = std::string("-") + argument[at];
        if (option == nullptr) return fail("unknown option " + Quoted(written));
        std::optional<std::string> value;
        if (!option->argument.empty() && at + 1 < argument.size()) value = argument.substr(at + 1);
        if (!take(*option, written, value, next)) return line;
        // `take` has its own copy of the value, so this one is set only when the rest of the
        // cluster was used, as "dir" in "-Cdir". An option that took the next argument was the
        // cluster's last letter anyway.
        if (value) break;
      }
    }
  }

  // The option's value wins over the variable's, the variable's over the default.
  for (size_t i = 0; i < options.size(); ++i) {
    const Option& option = options[i];
    if (option.action != Action::kSetting) continue;
    std::optional<std::string> text = from_options[i];
    std::string source = Cat("--", option.long_name);
    if (!text && !option.variable.empty()) {
      std::string variable(option.variable);
      // A variable that is set but empty still counts, and keeps the default from being used.
      if (const char* value = environment(variable.c_str())) {
        text = value;
        source = variable;
      }
    }
    // With no text from anywhere, the config keeps its initial value.
    if (!text && option.default_text.empty()) continue;
    if (!text) text = std::string(option.default_text);
    // Defaults pass through `apply` as well. It returns a reason when it refuses the text;
    // settings applied before that stay in `line.config`.
    if (std::optional<std::string> why = option.apply(*text, line.config)) {
      return fail("invalid value " + Quoted(*text) + " for " + source + ": " + *why);
    }
  }
  return line;
}

// A relative name is resolved from the directory entered before it: "a", then "b", ends in a/b.
// After a failure the earlier changes stay in force.
std::optional<std::string> EnterDirectories(const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    // The name is UTF-8 (on POSIX its bytes as they are).
    std::error_code error;
    std::filesystem::current_path(std::filesystem::path(std::u8string(directory.begin(), directory.end())), error);
    if (error) return "cannot enter directory " + Quoted(directory) + ": " + error.message();
  }
  return std::nullopt;
}

std::string HelpText(std::string_view program) {
  constexpr size_t kOptionColumn = 28;
  std::string text = Synopsis(program);
  text += "Edits the file descriptions (descript.ion) of the current directory.\n\n";
  text += Entry(std::string(kMemWord), kMemHelp, kOptionColumn);
  text += "\nOptions:\n";
  for (const Option& option : Options()) {
    // Four blanks stand in for "-x, ", so the long names line up.
    std::string left = option.short_name != 0 ? Cat("-", std::string(1, option.short_name), ", ") : "    ";
    text += Entry(left + LongForm(option), HelpWithDefault(option), kOptionColumn);
  }
  text += "\nEnvironment (an option wins over its variable):\n";
  for (const Option& option : Options()) {
    if (option.variable.empty()) continue;
    text += Entry(std::string(option.variable), Cat("as --", option.long_name), kOptionColumn);
  }
  text += "\nKeys:\n";
  for (const KeyHelp& key : Keys()) text += Entry(std::string(key.keys), key.does, kOptionColumn);
  text += "\nMouse:\n";
  for (std::string_view sentence : MouseHelp()) text += "  " + Wrap(sentence, 2, 2);
  text += "\nSee quill(1) for more.\n";
  return text;
}

std::string VersionText(std::string_view program) { return Cat(std::string(program), " " QUILL_VERSION "\n"); }

std::string UsageHint(std::string_view program) {
  return Synopsis(program) + Cat("Try '", std::string(program), " --help' for more information.\n");
}

}  // namespace cli
